#include "IdGlobalProtocols.h"
