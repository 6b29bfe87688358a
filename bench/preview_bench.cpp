// The preview's redraw: a full page analysis plus a render at screen scale,
// as every settings change and every ratio-slider step asks for. Run on the
// offscreen platform with the window built as the program builds it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <memory>

#include "platform/desktop.h"
#include "widgets/canvas.h"
#include "window/splitter_app.h"

namespace {

using pw::app::SplitterApp;

// One window for all runs: building it (and the style sheet) is start-up
// cost, not redraw cost.
SplitterApp& window_with_sample() {
    static pw::app::SystemDesktop desktop;  // nothing here opens a dialog
    static std::unique_ptr<SplitterApp> window;
    if (!window) {
        window = std::make_unique<SplitterApp>(desktop);
        window->preview()->canvas()->setFixedSize(700, 900);
        window->resize(1600, 1200);
        window->show();
        window->_add({QStringLiteral(PW_SOURCE_DIR "/examples/sample-orders.pdf")});
        QElapsedTimer t;
        t.start();
        while (window->preview()->renders() == 0 && t.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(2);
        }
    }
    return *window;
}

void BM_PreviewRedrawA4(benchmark::State& state) {
    SplitterApp& w = window_with_sample();
    if (w.preview()->renders() == 0 || w.preview()->canvas()->size() != QSize(700, 900)) {
        state.SkipWithError("the sample page was not drawn in a 700 x 900 canvas");
        return;
    }
    const int before = w.preview()->renders();
    for (auto _ : state) w.preview()->refresh();
    if (w.preview()->renders() - before != int(state.iterations())) state.SkipWithError("a redraw did not render");
    state.counters["scale"] = w.preview()->view()->scale;
}
BENCHMARK(BM_PreviewRedrawA4)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

// The same with the canvas painted, as the user sees each step.
void BM_PreviewRedrawAndPaintA4(benchmark::State& state) {
    SplitterApp& w = window_with_sample();
    for (auto _ : state) {
        w.preview()->refresh();
        w.preview()->canvas()->repaint();
    }
}
BENCHMARK(BM_PreviewRedrawAndPaintA4)->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
