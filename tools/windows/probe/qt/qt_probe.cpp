// Checks a static Qt for Windows the way the program will use it: Widgets on
// the windows platform plugin, QPainter into a QImage, and a window that
// shows and closes by itself. The program prints through the spooler and GDI
// itself, so Qt's print support is not part of it.
//   pw_qt_probe [OUT.png]
// Prints "probe: ..." lines and "probe: ok" at the end; exit code 0 when
// everything held.
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPluginLoader>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

int failures = 0;

void report(bool ok, const QString &what)
{
	std::printf("probe: %s %s\n", ok ? "" : "FAILED:", qPrintable(what));
	std::fflush(stdout);
	if (!ok)
		++failures;
}

QImage drawing()
{
	QImage image(240, 120, QImage::Format_RGB32);
	image.fill(Qt::white);
	QPainter p(&image);
	p.setRenderHint(QPainter::Antialiasing);
	p.fillRect(QRect(10, 10, 60, 40), QColor(200, 0, 0));
	p.setPen(QPen(Qt::black, 2));
	p.drawEllipse(QRect(100, 20, 80, 80));
	p.drawText(QRect(0, 90, 240, 30), Qt::AlignCenter, QStringLiteral("Parcelwise"));
	return image;
}

} // namespace

int main(int argc, char **argv)
{
	QApplication app(argc, argv);
	std::printf("probe: platform %s\n", qPrintable(QGuiApplication::platformName()));

	QStringList plugins;
	for (const QStaticPlugin &plugin : QPluginLoader::staticPlugins())
		plugins << plugin.metaData().value(QStringLiteral("className")).toString();
	report(plugins.contains(QStringLiteral("QWindowsIntegrationPlugin")),
	       QStringLiteral("static plugins: %1").arg(plugins.join(QLatin1Char(' '))));

	const QImage image = drawing();
	report(image.pixelColor(40, 30) == QColor(200, 0, 0) && image.pixelColor(230, 5) == Qt::white,
	       QStringLiteral("QPainter on a %1x%2 QImage").arg(image.width()).arg(image.height()));
	const QStringList args = app.arguments();
	if (args.size() > 1)
		report(image.save(args.at(1), "PNG"), QStringLiteral("saved %1").arg(args.at(1)));

	QWidget window;
	window.setWindowTitle(QStringLiteral("Parcelwise probe"));
	auto *layout = new QVBoxLayout(&window);
	auto *label = new QLabel(&window);
	label->setPixmap(QPixmap::fromImage(image));
	layout->addWidget(label);
	auto *combo = new QComboBox(&window);
	combo->addItems({QStringLiteral("Labels"), QStringLiteral("Invoices")});
	layout->addWidget(combo);
	layout->addWidget(new QPushButton(QStringLiteral("Split"), &window));
	window.show();

	QTimer::singleShot(800, &app, [&] {
		report(window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed(),
		       QStringLiteral("window shown, %1x%2").arg(window.width()).arg(window.height()));
		app.quit();
	});
	const int rc = app.exec();
	report(rc == 0, QStringLiteral("event loop returned %1").arg(rc));
	if (failures == 0)
		std::printf("probe: ok\n");
	return failures == 0 ? 0 : 1;
}
