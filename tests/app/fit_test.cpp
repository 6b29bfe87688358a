// Nothing cut short, clipped or covered on a small screen: the main window
// and both print dialogs on a 1024x600 screen, at scale 1 and at 1.5, and on
// a 1920x1080 screen at 1.5, where the print dialogs must not scroll. The
// screen is fixed when the application starts, so each screen is a run of
// this program of its own (the offscreen platform reads the screen's size
// from a configuration file; the scale is Qt's, from QT_SCALE_FACTOR). Each
// run saves a picture of every window it looked at beside this program.

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include "dialogs/print_all_dialog.h"
#include "dialogs/print_dialog.h"
#include "print_fixture.h"

namespace pw::app::testing {
namespace {

QString plain(QString text) {
    // "&&" shows one ampersand; a single one marks the shortcut letter.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

QString name_of(const QWidget* w) {
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->objectName().isEmpty() ? cls : w->objectName() + " (" + cls + ")";
}

// The room a control has for its text, and the text it must show whole.
struct TextRoom {
    int room = -1;  // -1: the widget has no text of its own to check
    QStringList texts;
};

TextRoom text_room(QWidget* w) {
    TextRoom r;
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        r.room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width();
        if (!b->icon().isNull()) r.room -= b->iconSize().width() + 4;
        r.texts << plain(b->text());
    } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        r.room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width();
        r.texts << plain(c->text());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) return r;
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = false;
        opt.currentText = c->currentText();
        r.room = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        // Every choice, not only the one shown: any may be picked.
        for (int i = 0; i < c->count(); ++i) r.texts << c->itemText(i);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text())) return r;
        r.room = l->contentsRect().width() - 2 * l->margin() - 2 * l->indent() * (l->indent() > 0);
        QString text = l->text();
        // The detection line may give up its "detected by: " and its note,
        // never the method or the cut.
        if (l->objectName() == QLatin1String("detect_lbl")) {
            text = text.mid(text.indexOf(QLatin1String(": ")) + 2);
            text = text.left(text.indexOf(QStringLiteral("  •")));
        }
        r.texts << text.split(QLatin1Char('\n'));
    }
    return r;
}

// Whether the part of `w` that shows is all of it: no ancestor up to the
// window (or up to a scrolling view, which may hide it by design) cuts it.
QString clipped_by(QWidget* w) {
    const QRect own = w->rect();
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea*>(up->parentWidget()) &&
            static_cast<QAbstractScrollArea*>(up->parentWidget())->viewport() == up)
            return {};
        const QRect in_up(w->mapTo(up, own.topLeft()), own.size());
        if (!up->rect().contains(in_up)) return name_of(up);
        if (up->isWindow()) break;
    }
    return {};
}

bool is_control(QWidget* w) {
    return qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLabel*>(w);
}

// Every fault found in the window `top`, one line each.
QStringList faults_in(QWidget* top) {
    QStringList faults;
    const QString where = top->objectName() + ": ";
    if (const QScreen* s = top->screen(); s && !s->availableGeometry().contains(top->frameGeometry()))
        faults << where + QStringLiteral("window %1,%2 %3x%4 is not inside the screen")
                              .arg(top->frameGeometry().x())
                              .arg(top->frameGeometry().y())
                              .arg(top->frameGeometry().width())
                              .arg(top->frameGeometry().height());
    QList<QWidget*> controls;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (w->window() != top || !w->isVisibleTo(top) || !is_control(w) || w->width() <= 0) continue;
        controls << w;
        const TextRoom r = text_room(w);
        for (const QString& text : r.texts) {
            const int need = w->fontMetrics().horizontalAdvance(text);
            if (r.room >= 0 && need > r.room)
                faults << where + QStringLiteral("%1 shows \"%2\" cut short (%3 px wide in %4 px)")
                                      .arg(name_of(w), text)
                                      .arg(need)
                                      .arg(r.room);
        }
        if (const QString by = clipped_by(w); !by.isEmpty())
            faults << where + QStringLiteral("%1 is clipped by %2").arg(name_of(w), by);
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            QWidget* a = controls[i];
            QWidget* b = controls[j];
            if (a->parentWidget() == b->parentWidget() && a->geometry().intersects(b->geometry()))
                faults << where + QStringLiteral("%1 and %2 overlap").arg(name_of(a), name_of(b));
        }
    return faults;
}

// Looks at the windows on the screen this run was started with. Run only
// as a child of the test below, which says what the screen should be.
class FitChild : public PrintTest {};

TEST_F(FitChild, DISABLED_WindowsFitTheScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QStringList size = qEnvironmentVariable("PW_FIT_SIZE").split(QLatin1Char('x'));
    ASSERT_EQ(size.size(), 2);
    ASSERT_EQ(screen->geometry().size(), QSize(size[0].toInt(), size[1].toInt()))
        << "the screen configuration was not read";
    ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), qEnvironmentVariable("PW_FIT_DPR").toDouble());
    const QString shots = qEnvironmentVariable("PW_FIT_SHOTS");

    // The window as a seller has it after a split: a queued order, the cut
    // dragged by hand, outputs to print and the status line of the split.
    window->_add({orders_pdf("orders.pdf", 2)});
    ASSERT_TRUE(wait_until([&] { return window->preview()->renders() > 0; }));
    drag(cut_line_y(), cut_line_y() - 30);
    write_pdf("labels.pdf", 2, {288, 432});
    write_pdf("invoices.pdf", 2, {595, 421});
    {
        // A sheet of small labels: on the thermal printer its barcodes
        // shrink past what the printer draws, and the dialog says so.
        fixture::PdfBuilder sheet;
        sheet.add_page(595, 842).code128({40, 100, 40 + 0.6 * (11 * 11 + 13), 130}, "AWB778899001");
        sheet.save(QDir(out_dir()).filePath("sheet_labels.pdf").toStdString());
    }
    scan();
    window->set_status(QStringLiteral("Done - 2 label page(s), 2 invoice page(s) in %1").arg(out_dir()));
    QTest::qWait(300);

    auto* labels = new PrintDialog(window.get(), window->print_setup(), "Print labels", std_paths(window->out_labels()),
                                   Stream::Labels);
    ASSERT_TRUE(settled(labels));
    ASSERT_TRUE(wait_until([&] { return !labels->measuring(); }, 30000));
    ASSERT_TRUE(labels->findChild<QWidget*>("print_barcodes")->isVisibleTo(labels)) << "no barcode warning to lay out";
    labels->set_flagged(2);
    auto* both = new PrintAllDialog(window.get(), window->print_setup(),
                                    {std_paths(window->out_labels()), std_paths(window->out_invoices())});
    ASSERT_TRUE(settled(both));

    QStringList faults;
    for (QWidget* top : std::initializer_list<QWidget*>{window.get(), labels, both}) {
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        QTest::qWait(50);
        faults << faults_in(top);
        if (!shots.isEmpty()) top->grab().save(QDir(shots).filePath(top->objectName() + ".png"));
    }
    // Print and Cancel are within reach on both dialogs.
    for (const char* name : {"print_go", "print_cancel", "print_all_go", "print_all_cancel"}) {
        QWidget* b = nullptr;
        for (QWidget* top : std::initializer_list<QWidget*>{labels, both})
            if (!b) b = top->findChild<QWidget*>(name);
        ASSERT_NE(b, nullptr) << name;
        const QRect on_screen(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (!b->isVisible() || !screen->availableGeometry().contains(on_screen))
            faults << QString(name) + " is off the screen";
    }
    // Where the screen has the room, the dialogs show everything at once:
    // scroll bars inside a dialog hide its captions' ends for no reason.
    if (qEnvironmentVariableIntValue("PW_FIT_NO_SCROLL"))
        for (QWidget* top : std::initializer_list<QWidget*>{labels, both})
            for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
                for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
                    if (area->isVisibleTo(top) && bar->isVisibleTo(top))
                        faults << top->objectName() + ": " + name_of(area) + " scrolls";
    EXPECT_TRUE(faults.isEmpty()) << faults.join("\n").toStdString();
    delete labels;
    delete both;
}

TEST(Fit, NothingIsCutShortClippedOrCoveredOnASmallScreen) {
    struct Case {
        const char* what;
        int width, height;  // the screen in device pixels
        const char* scale;
        const char* size;  // the screen in the window's pixels
        bool no_scroll;    // room enough that the print dialogs need not scroll
    };
    const Case cases[] = {
        {"1024x600", 1024, 600, "1", "1024x600", false},
        {"1024x600 at 1.5", 1536, 900, "1.5", "1024x600", false},
        {"1920x1080 at 1.5", 1920, 1080, "1.5", "1280x720", true},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QJsonObject screen{{"name", "small"},    {"x", 0},          {"y", 0}, {"width", c.width},
                           {"height", c.height}, {"logicalDpi", 96}};
        QFile config(dir.filePath("screen.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
        config.close();
        const QString shots = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("fit/") + c.what);
        QDir().mkpath(shots);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
        env.insert("QT_SCALE_FACTOR", c.scale);
        env.insert("PW_FIT_DPR", c.scale);
        env.insert("PW_FIT_SIZE", c.size);
        env.insert("PW_FIT_NO_SCROLL", c.no_scroll ? "1" : "0");
        env.insert("PW_FIT_SHOTS", shots);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests", "--gtest_filter=FitChild.DISABLED_WindowsFitTheScreen"});
        ASSERT_TRUE(child.waitForFinished(120000)) << c.what;
        const QString out = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << c.what << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << c.what << "\n" << out.toStdString();
    }
}

}  // namespace
}  // namespace pw::app::testing
