#pragma once
// The table shadows with what they are built on. The header of one generated
// class includes the bases alone, so it can be read first.
#include "Siblings/ProbeTableBase.h"
#include "generated/ShadowTables.gen.h"
