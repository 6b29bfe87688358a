#pragma once
// Moved to widgets/: the dialogs use it as much as the window does. Kept
// here for the window's files that still include it by this name.
#include "widgets/margin_box.h"
