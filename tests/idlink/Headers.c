/* The library's headers compile as C. */
#include "idlink/idlink.h"
#include "idlink/platform.h"
#include "idlink/rdt.h"
