#pragma once
// A spin box that keeps whatever the user types. The margin entry must be
// able to hold text that is not a number (reading the settings then fails
// with a message) and values outside the arrows' range (taken as typed), so
// it cannot be a QDoubleSpinBox, which would correct the text as it goes.

#include <QAbstractSpinBox>

namespace pw::app {

class MarginBox : public QAbstractSpinBox {
    Q_OBJECT
public:
    MarginBox(double lowest, double highest, double step, const QString& initial, QWidget* parent = nullptr);

    QString text_value() const;
    void set_text_value(const QString& text);

    // The arrows (and the arrow keys) move from the typed value, held within
    // the range; text that is not a number starts again from the lowest.
    void stepBy(int steps) override;

signals:
    void stepped();

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    StepEnabled stepEnabled() const override;

private:
    double lowest_;
    double highest_;
    double step_;
};

}  // namespace pw::app
