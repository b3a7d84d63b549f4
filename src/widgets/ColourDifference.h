#pragma once
// Perceived colour: sRGB to CIE L*a*b* (D65) and the CIEDE2000 colour difference, so text
// colours that mean different things can be kept visibly apart. Plain math, no Qt.
namespace quillex::widgets {

struct LabColour {
    double l = 0;
    double a = 0;
    double b = 0;
};

// sRGB channels in 0..1.
LabColour labFromSrgb(double red, double green, double blue);
// The same from linear-light channels (sRGB with its transfer curve undone).
LabColour labFromLinearSrgb(double red, double green, double blue);
// The sRGB channels of a L*a*b* colour, each clamped to 0..1 (out-of-gamut colours land on the
// nearest channel bound).
void srgbFromLab(const LabColour& lab, double& red, double& green, double& blue);
// CIEDE2000 ΔE with kL = kC = kH = 1: about 1 is the smallest visible difference, 10 and more
// reads as another colour.
double ciede2000(const LabColour& first, const LabColour& second);

}  // namespace quillex::widgets
