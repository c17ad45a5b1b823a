"""The declaration generator, run as tools/declgen.py: one table (*.decl) in,
C++ out. Described in tools/declgen.md."""
