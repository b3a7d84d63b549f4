#pragma once
// A line edit's placeholder as readable text: the field's text colour at the secondary opacity,
// deepened or lightened until it reads on the field (caption sizes with their margin), instead
// of the desktop's placeholder colour, which some desktop themes leave dark on a dark scheme.
// It follows the field's palette and font.
class QLineEdit;

namespace quillex::widgets {

void fitPlaceholderText(QLineEdit& field);

}  // namespace quillex::widgets
