#include "CoTest.h"
