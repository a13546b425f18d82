#include "branding/BrandingText.h"
