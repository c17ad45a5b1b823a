#!/usr/bin/env python3
"""Declaration generator: one table (*.decl) in, C++ out.

    declgen.py TABLE --header OUT.gen.h --source OUT.gen.cpp [--members OUT.members.h]
               [--depfile OUT.d] [--list-outputs]

A class block whose creators are filled by name also gives OUT.byname.h
beside the header. The table format, what each block and row generates and how the generated
code is laid out are described in tools/declgen.md; the generator itself is the
package declgen/ beside this command.
"""

import os
import sys

# The build runs the generator from the source tree, which it must not write
# to: no compiled modules beside the package.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from declgen.main import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
