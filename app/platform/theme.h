#pragma once
// The program's look: title, colours, fonts and the style sheet of every
// widget role, shared by all windows. Pixel sizes scale with the display
// through `px`; fonts are given in points (see `font`).

#include <QFont>
#include <QString>
#include <optional>

class QWidget;

namespace pw::app {

inline const QString APP_TITLE = QStringLiteral("Parcelwise");

inline const QString BG = QStringLiteral("#f4f5f7");
inline const QString PANEL = QStringLiteral("#ffffff");
inline const QString ACCENT = QStringLiteral("#2563eb");
inline const QString LABEL_CLR = QStringLiteral("#16a34a");
inline const QString INVOICE_CLR = QStringLiteral("#2563eb");
inline const QString CUT_CLR = QStringLiteral("#dc2626");

inline const QString TITLE_TEXT = QStringLiteral("#111827");
inline const QString HINT_TEXT = QStringLiteral("#6b7280");
inline const QString STATUS_TEXT = QStringLiteral("#374151");
inline const QString CANVAS_BG = QStringLiteral("#e5e7eb");
inline const QString CANVAS_BORDER = QStringLiteral("#d1d5db");
inline const QString PAGE_SHADOW = QStringLiteral("#c9ccd1");
inline const QString PAGE_OUTLINE = QStringLiteral("#9ca3af");

// Widget roles, set as the "role" property that the style sheet selects on.
namespace role {
inline constexpr const char* WINDOW = "window";  // top-level windows
inline constexpr const char* CARD = "card";      // frames inside panels
inline constexpr const char* TITLED = "titled";  // the body panels and framed groups
inline constexpr const char* BG_LABEL = "bg";    // labels on the window background
inline constexpr const char* HINT = "hint";      // small explanatory texts
inline constexpr const char* TITLE = "title";    // the large window title
inline constexpr const char* GO = "go";          // a window's main action
}  // namespace role

void set_role(QWidget* w, const char* role);

class Look {
public:
    explicit Look(double ui = 1.0);

    double ui() const { return ui_; }
    // Pixels a point when fonts are scaled by the program, none when the
    // toolkit's own point scale applies.
    std::optional<double> point_scale() const { return point_scale_; }

    int px(double n) const;
    QFont font(double points, bool bold = false) const;
    // "Segoe UI" where it is installed, else the platform's sans-serif.
    const QString& family() const { return family_; }
    // The style sheet of every role, for the whole application.
    QString style_sheet() const;

private:
    QString css_size(double points) const;
    double ui_;
    std::optional<double> point_scale_;
    QString family_;
};

// Width in pixels of `chars` average characters of `w`'s font, the unit in
// which the layout gives widths of entries and drop-downs.
int chars_wide(const QWidget* w, int chars);

}  // namespace pw::app
