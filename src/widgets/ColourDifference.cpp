/*
 * Converts colours between sRGB and L*a*b* and measures how different two of them look. The way in
 * undoes the transfer curve, goes through XYZ relative to the white point and ends in L*a*b*;
 * srgbFromLab walks the same steps backwards. ciede2000 works on the L*a*b* values alone. The
 * functions keep no state, so they can be called in any order.
 */
#include "widgets/ColourDifference.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quillex::widgets {

namespace {

// D65 white of sRGB.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
constexpr double kWhiteZ = 1.08883;

double linear(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Clamps first, because a colour outside the sRGB range can give a negative channel, and pow of a
// negative base with this exponent is NaN.
double encoded(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Where the cube root hands over to a straight line near black. Both give 6/29 at this point, so
// the curve has no jump, and labFInverse can test the cube against the same limit.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) {
    return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
}

double labFInverse(double f) {
    const double cube = f * f * f;
    return cube > kEpsilon ? cube : (116.0 * f - 16.0) / kKappa;
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

double radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

}  // namespace

LabColour labFromSrgb(double red, double green, double blue) {
    return labFromLinearSrgb(linear(red), linear(green), linear(blue));
}

LabColour labFromLinearSrgb(double r, double g, double b) {
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhiteX);
    const double fy = labF(y / kWhiteY);
    const double fz = labF(z / kWhiteZ);
    // White has all three ratios at about 1, which gives l = 100 and a = b = 0.
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

void srgbFromLab(const LabColour& lab, double& red, double& green, double& blue) {
    const double fy = (lab.l + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const double x = labFInverse(fx) * kWhiteX;
    const double y = labFInverse(fy) * kWhiteY;
    const double z = labFInverse(fz) * kWhiteZ;
    red = encoded(3.2404542 * x - 1.5371385 * y - 0.4985314 * z);
    green = encoded(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z);
    blue = encoded(0.0556434 * x - 0.2040259 * y + 1.0572252 * z);
}

double ciede2000(const LabColour& first, const LabColour& second) {
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double meanC = (c1 + c2) / 2.0;
    const double meanC7 = std::pow(meanC, 7.0);
    // Stretches the a axis for weak colours: g is 0.5 for greys, about 0.15 at a mean chroma of
    // 25, and close to 0 for strong colours.
    const double g = 0.5 * (1.0 - std::sqrt(meanC7 / (meanC7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * first.a;
    const double a2 = (1.0 + g) * second.a;
    const double cp1 = std::hypot(a1, first.b);
    const double cp2 = std::hypot(a2, second.b);
    auto hue = [](double b, double a) {
        // A grey has no hue; 0 stands in, and the chroma checks below keep it from counting as a
        // real angle.
        if (a == 0.0 && b == 0.0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double hp1 = hue(first.b, a1);
    const double hp2 = hue(second.b, a2);

    const double deltaL = second.l - first.l;
    const double deltaC = cp2 - cp1;
    double deltaH = 0.0;
    if (cp1 * cp2 != 0.0) {
        deltaH = hp2 - hp1;
        // Takes the short way round the circle: from 350 to 10 degrees the raw -340 becomes 20.
        if (deltaH > 180.0) deltaH -= 360.0;
        if (deltaH < -180.0) deltaH += 360.0;
    }
    const double deltaBigH = 2.0 * std::sqrt(cp1 * cp2) * std::sin(radians(deltaH / 2.0));

    const double meanL = (first.l + second.l) / 2.0;
    const double meanCp = (cp1 + cp2) / 2.0;
    double meanH = hp1 + hp2;
    if (cp1 * cp2 != 0.0) {
        // Hues more than 180 degrees apart are averaged across the zero point: 350 and 10 give 0,
        // not 180. If either colour is grey, the sum stays undivided and so equals the other
        // colour's hue.
        if (std::abs(hp1 - hp2) <= 180.0)
            meanH /= 2.0;
        else
            meanH = meanH < 360.0 ? (meanH + 360.0) / 2.0 : (meanH - 360.0) / 2.0;
    }
    const double t =
        1.0 - 0.17 * std::cos(radians(meanH - 30.0)) + 0.24 * std::cos(radians(2.0 * meanH)) +
        0.32 * std::cos(radians(3.0 * meanH + 6.0)) - 0.20 * std::cos(radians(4.0 * meanH - 63.0));
    const double deltaTheta = 30.0 * std::exp(-std::pow((meanH - 275.0) / 25.0, 2.0));
    const double meanCp7 = std::pow(meanCp, 7.0);
    const double rc = 2.0 * std::sqrt(meanCp7 / (meanCp7 + std::pow(25.0, 7.0)));
    const double l50 = (meanL - 50.0) * (meanL - 50.0);
    const double sl = 1.0 + 0.015 * l50 / std::sqrt(20.0 + l50);
    const double sc = 1.0 + 0.045 * meanCp;
    const double sh = 1.0 + 0.015 * meanCp * t;
    // Couples chroma and hue differences around a mean hue of 275 degrees, the blues; far from
    // there deltaTheta, and with it this term, fades to nothing.
    const double rt = -std::sin(radians(2.0 * deltaTheta)) * rc;

    const double l = deltaL / sl;
    const double c = deltaC / sc;
    const double h = deltaBigH / sh;
    return std::sqrt(l * l + c * c + h * h + rt * c * h);
}

}  // namespace quillex::widgets
