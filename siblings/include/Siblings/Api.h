#pragma once
// The sibling library is built with hidden symbols: what another library or
// program reaches of it by name is marked with ZELK_SIBLINGS_API, a class
// when it is created, derived from, cast to or has members called from
// outside (its typeinfo and vtable then stay one for the process), a
// function alone otherwise.
#define ZELK_SIBLINGS_API [[gnu::visibility("default")]]
// Of a class marked whole, what no other library or program reaches by
// construction stays out of the symbol table: a destructor or override that
// only the vtable calls (unless another library derives from the class), a
// private member that only the class's own out-of-line members call, and a
// constant every user holds a copy of. The generator marks its classes the
// same way.
#define ZELK_SIBLINGS_HIDDEN [[gnu::visibility("hidden")]]
