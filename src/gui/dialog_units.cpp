#include "gui/dialog_units.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <array>
#include <string_view>

namespace kestrix::gui {

namespace {

// The templates name Windows fonts. Where one is missing a font with the same cell stands
// in: IPA Gothic (Debian: fonts-ipafont-gothic) is drawn to MS Gothic's metrics, its Latin
// letters half an em wide, and BatangChe, the status dialog's fixed-pitch font, has the same
// cell. Both template fonts' cell is exactly their em.
struct StandIn {
    std::string_view family;
    const char* standIn;
};
constexpr std::array StandIns = {
    StandIn{"MS Gothic", "IPAGothic"},
    StandIn{"BatangChe", "IPAGothic"},
};

// Windows asks for the template's point size at the screen's resolution, in whole pixels.
int PointsToPixels(int points) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96;
    return (points * dpi + 36) / 72;
}

}  // namespace

DialogUnits DialogUnits::ForFont(const QFont& font) {
    const QFontMetrics metrics(font);
    static constexpr const char* Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const int lettersWidth = metrics.horizontalAdvance(QString::fromLatin1(Letters));
    DialogUnits units;
    // Average letter width, rounded: (width / 26 + 1) / 2 over the 52 letters.
    if (lettersWidth > 0) units.baseX = (lettersWidth / 26 + 1) / 2;
    if (metrics.height() > 0) units.baseY = metrics.height();
    // A stand-in's line may be taller than the template font's cell, which is its em: the
    // rectangles follow the template font.
    const QStringList families = font.families();
    if (!families.isEmpty() && QFontInfo(font).family() != families.front() &&
        font.pixelSize() > 0) {
        units.baseY = font.pixelSize();
    }
    return units;
}

QFont DialogFont(const char* family, int pointSize) {
    QStringList families{QString::fromLatin1(family)};
    for (const StandIn& entry : StandIns) {
        if (entry.family == family) families.append(QString::fromLatin1(entry.standIn));
    }
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(PointsToPixels(pointSize));
    // Neither installed: a fixed-pitch font of the system.
    font.setStyleHint(QFont::TypeWriter);
    return font;
}

}  // namespace kestrix::gui
