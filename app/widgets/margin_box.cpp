/*
 * Keeps the margin as the line edit's text and turns it into a number just for the length of a
 * step. The new text is in place before stepped() goes out, so a listener can read it.
 */
#include "widgets/margin_box.h"

#include <QLineEdit>
#include <algorithm>
#include <cmath>

namespace pw::app {

MarginBox::MarginBox(double lowest, double highest, double step, const QString& initial, QWidget* parent)
    : QAbstractSpinBox(parent), lowest_(lowest), highest_(highest), step_(step) {
    lineEdit()->setText(initial);
    setAccelerated(false);
}

QString MarginBox::text_value() const { return lineEdit()->text(); }

void MarginBox::set_text_value(const QString& text) { lineEdit()->setText(text); }

// Accepting everything stops the base class from refusing or correcting input.
QValidator::State MarginBox::validate(QString&, int&) const { return QValidator::Acceptable; }

QAbstractSpinBox::StepEnabled MarginBox::stepEnabled() const { return StepUpEnabled | StepDownEnabled; }

void MarginBox::stepBy(int steps) {
    bool ok = false;
    double v = text_value().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        v = lowest_;
    else
        v = std::clamp(v + steps * step_, lowest_, highest_);
    // Whole steps show as whole numbers ("7", not "7.0").
    lineEdit()->setText(QString::number(v, 'f', step_ == std::floor(step_) && v == std::floor(v) ? 0 : 1));
    emit stepped();
}

}  // namespace pw::app
