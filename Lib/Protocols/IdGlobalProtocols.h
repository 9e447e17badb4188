#pragma once
// Formatting helpers shared by the mail protocols.
#include "IdGlobal.h"
