#pragma once
// The sibling library is built with hidden symbols: what another library or
// program reaches of it by name is marked with ZELK_SIBLINGS_API, a class
// when it is created, derived from, cast to or has members called from
// outside (its typeinfo and vtable then stay one for the process), a
// function alone otherwise.
#define ZELK_SIBLINGS_API [[gnu::visibility("default")]]
