/*
 * Builds the program's fonts and its one style sheet. Look settles scale, point scale and font
 * family once in its constructor; font and css_size both work from these, so a QFont and a style
 * rule for the same point size agree. set_role tags a widget with the property that the sheet's
 * selectors match.
 */
#include "platform/theme.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>
#include <cmath>

#include "platform/shell_geometry.h"

namespace pw::app {

namespace {

QString resolve_family() {
    const QString wanted = QStringLiteral("Segoe UI");
    if (QFontDatabase::hasFamily(wanted)) return wanted;
    // Ask the font matcher for its sans-serif so that every font of the
    // program names one real family instead of falling back per widget.
    QFont probe;
    probe.setStyleHint(QFont::SansSerif);
    probe.setFamilies({QStringLiteral("Sans Serif")});
    // QFontInfo reports the family actually matched, not the one requested.
    return QFontInfo(probe).family();
}

}  // namespace

// Qt does not re-evaluate property selectors by itself, so set the role before the widget is first
// styled, or repolish it afterwards.
void set_role(QWidget* w, const char* role) { w->setProperty("role", QString::fromLatin1(role)); }

// Looks up installed fonts, so the application object must exist first.
Look::Look(double ui) : ui_(ui), point_scale_(point_scale_for(ui)), family_(resolve_family()) {}

int Look::px(double n) const { return scaled_px(n, ui_); }

QFont Look::font(double points, bool bold) const {
    QFont f(family_);
    // At a scale of 1.25 the point scale is 1.667, so 9 points become 15 pixels.
    if (point_scale_)
        f.setPixelSize(int(std::lround(points * *point_scale_)));
    else
        f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QString Look::css_size(double points) const {
    if (point_scale_) return QString::number(std::lround(points * *point_scale_)) + "px";
    return QString::number(points) + "pt";
}

QString Look::style_sheet() const {
    // Child widgets are transparent unless a role paints them, so labels,
    // check boxes and radio buttons take the colour of what they sit on
    // (PANEL inside panels, BG on the window) without a rule each.
    const QString fam = "\"" + family_ + "\"";
    QString s;
    s += QString("QWidget { font-family: %1; font-size: %2; }\n").arg(fam, css_size(9));
    s += QString("QWidget[role=\"window\"] { background: %1; }\n").arg(BG);
    s += QString("QFrame[role=\"card\"], QWidget[role=\"card\"] { background: %1; border: none; }\n").arg(PANEL);
    // Each single-value arg call fills the lowest marker left, so their order must stay %3, %4,
    // %5. The top margin is half the title's height plus one, 8 for a height of 15, so the frame's
    // top edge runs behind the title, whose background covers it.
    s += QString(
             "QGroupBox[role=\"titled\"] { background: %1; border: 1px solid %2; border-radius: 4px;"
             " margin-top: %3px; }\n"
             "QGroupBox[role=\"titled\"]::title { subcontrol-origin: margin; subcontrol-position: top left;"
             " left: %4px; color: %5; background: %1; font-weight: bold; }\n")
             .arg(PANEL, CANVAS_BORDER)
             .arg(QFontMetrics(font(9, true)).height() / 2 + 1)
             .arg(px(8))
             .arg(TITLE_TEXT);
    s += QString("QLabel[role=\"bg\"] { background: %1; }\n").arg(BG);
    s += QString("QLabel[role=\"hint\"] { color: %1; font-size: %2; }\n").arg(HINT_TEXT, css_size(8));
    s += QString("QLabel[role=\"title\"] { background: %1; color: %2; font-size: %3; font-weight: bold; }\n")
             .arg(BG, TITLE_TEXT, css_size(15));
    // Pressed follows hover because both can hold at once, and the later of two equally specific
    // rules wins.
    s += QString(
             "QPushButton { background: %1; border: 1px solid %2; border-radius: 3px; padding: 5px 10px;"
             " color: %3; }\n"
             "QPushButton:hover { background: #f9fafb; border-color: %4; }\n"
             "QPushButton:pressed { background: %5; }\n"
             "QPushButton:disabled { color: %4; background: %6; border-color: %5; }\n")
             .arg(PANEL, CANVAS_BORDER, TITLE_TEXT, PAGE_OUTLINE, CANVAS_BG, BG);
    s += QString("QPushButton[role=\"go\"] { font-size: %1; font-weight: bold; padding: 9px 14px; }\n")
             .arg(css_size(10));
    // Matches by object name, so the list widget must be named files_list.
    s += QString(
             "QListWidget#files_list { background: %1; border: 1px solid %2; outline: 0; }\n"
             "QListWidget#files_list::item { padding: 2px 0px; color: %3; }\n"
             "QListWidget#files_list::item:selected { background: %4; color: white; }\n")
             .arg(PANEL, CANVAS_BORDER, TITLE_TEXT, ACCENT);
    return s;
}

// Measured on the digit 0 in the font w has at the call: 7 pixels and 20 characters give 140.
int chars_wide(const QWidget* w, int chars) {
    return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * chars;
}

}  // namespace pw::app
