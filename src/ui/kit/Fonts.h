#pragma once

#include <QString>

namespace quillfen::ui {

// The free family that stands in for the application's typeface where that is
// not installed (Debian's fonts-inter).
inline constexpr const char *substituteFamily = "Inter";

// Makes the application's typeface resolve: the views request it by name, and
// where it is not installed the substitute family answers for it. Called once
// after the application object exists and before any view is created.
void setUpFonts();

} // namespace quillfen::ui
