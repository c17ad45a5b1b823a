"""The model of a declaration table: its types, inputs, rows, blocks and the
table itself, and the error a table's line is reported with."""

import os
import re


IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


QNAME = re.compile(r"^(::)?[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$")


VALUE_TYPE = re.compile(r"^(::)?[A-Za-z_][A-Za-z0-9_:<>, *&]*$")


NUMBERS = {
    "U8": "std::uint8_t",
    "U16": "std::uint16_t",
    "U32": "std::uint32_t",
    "U64": "std::uint64_t",
    "S32": "std::int32_t",
    "S64": "std::int64_t",
    "bool": "bool",
    "double": "double",
}


ROW_KINDS = ("input", "sm", "object", "entity", "named", "ref", "watched", "value", "alias", "op", "map")


SLOT_KINDS = ("sm", "object", "entity", "named", "ref", "watched")


INSTANTIATING = ("sm", "object", "entity", "named")


STANDIN_KINDS = ("sm", "object", "entity", "empty")


CLASS_FLAGS = ("creator", "activation", "zombie", "destructor")


REFLECT_KIND = {
    "input": "input",
    "sm": "sm",
    "object": "object",
    "entity": "entity",
    "named": "namedEntity",
    "ref": "ref",
    "watched": "ref",
    "value": "value",
    "alias": "alias",
    "op": "op",
    "map": "map",
}


class TableError(Exception):
    def __init__(self, line, problem):
        super().__init__(problem)
        self.line = line
        self.problem = problem


class Type:
    """One TYPE of the table and its C++ forms."""

    def __init__(self, text, line):
        self.text = text
        self.cls = None
        if text in NUMBERS:
            self.mode, self.cxx = "num", NUMBERS[text]
        elif text == "string":
            self.mode, self.cxx = "string", "Velto::String"
        elif text == "control":
            self.mode, self.cxx = "control", "Qox::SmControl"
        else:
            # "ro:::Ns::Class" is the form "ro" of a name from the global
            # namespace; "Ns::Class" has no form.
            m = re.match(r"^([A-Za-z]+):(?!:[A-Za-z_])(.*)$", text)
            mode, rest = (m.group(1), m.group(2)) if m else ("ptr", text)
            if mode not in ("ro", "raw", "val", "cref") and m:
                raise TableError(line, f"unknown type form '{mode}:' in '{text}'")
            if mode in ("val", "cref"):
                if not VALUE_TYPE.match(rest) or rest.count("<") != rest.count(">"):
                    raise TableError(line, f"'{rest}' is not a value type")
            elif not QNAME.match(rest):
                raise TableError(line, f"'{rest}' is not a class name")
            self.mode, self.cxx = mode, rest
            if mode in ("ptr", "ro", "raw"):
                self.cls = rest

    @property
    def pointer(self):
        return self.mode in ("ptr", "ro", "raw")

    @property
    def counted(self):
        return self.mode in ("ptr", "ro")

    def storage(self):
        return {
            "ptr": f"Velto::Ptr<{self.cxx}>",
            "ro": f"Velto::Ptr<const {self.cxx}>",
            "raw": f"{self.cxx}*",
        }.get(self.mode, self.cxx)

    def param(self):
        if self.mode in ("ptr", "ro", "string", "control", "cref"):
            return f"const {self.storage()}&"
        return self.storage()

    def const_get(self):
        """Return type of the const accessor."""
        return {
            "ptr": f"Velto::Ptr<const {self.cxx}>",
            "ro": f"Velto::Ptr<const {self.cxx}>",
            "raw": f"const {self.cxx}*",
            "string": "const Velto::String&",
            "control": "const Qox::SmControl&",
            "cref": f"const {self.cxx}&",
        }.get(self.mode, self.cxx)

    def mut_get(self):
        """Return type of the non-const accessor, or None when the const one serves."""
        return {"ptr": f"Velto::Ptr<{self.cxx}>", "raw": f"{self.cxx}*"}.get(self.mode)

    def raw_expr(self, name):
        """Expression for the plain pointer of a parameter `name`."""
        return f"{name}.ptr()" if self.counted else name

    @property
    def refreshed_always(self):
        return self.mode == "control"


KEYWORDS = set("""alignas alignof and asm auto bitand bitor bool break case catch char class
compl concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not nullptr
operator or private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor""".split())


class Input:
    def __init__(self, line, name, type_, refresh, via, reactor, nofill=False):
        self.line, self.name, self.type, self.refresh, self.via, self.reactor = (
            line, name, type_, refresh, via, reactor)
        self.nofill = nofill
        self.path = None  # a constructor input at a path: (text, "path"|"rooted"|"shared")

    def copy(self, line, type_=None):
        c = Input(line, self.name, type_ or self.type, self.refresh, self.via, self.reactor,
                  self.nofill)
        c.path = self.path
        return c


class Mark:
    """`in NAME [refresh] [nofill] [via=ACC] [reactor=R]` under a slot that
    borrows its inputs: changes how the slot treats the borrowed input NAME."""

    def __init__(self, line, name, flags, opts):
        self.line, self.name, self.flags, self.opts = line, name, flags, opts


class Ring:
    """A command ring a stand-in takes: its two inputs, the names the ring's
    configuration and status are made with, and whether its reader ignores
    completed commands."""

    def __init__(self, line, name, config, status, ignore):
        self.line, self.name, self.config, self.status, self.ignore = (
            line, name, config, status, ignore)

    @property
    def inputs(self):
        return (f"{self.name}Config", f"{self.name}Status")


class Dispatch:
    def __init__(self, line, func, ids, handler, pass_):
        self.line, self.func, self.ids, self.handler, self.pass_ = line, func, ids, handler, pass_


class Row:
    def __init__(self, line, kind, name):
        self.line, self.kind, self.name = line, kind, name
        self.type = None  # Type
        self.inputs = []
        self.make = None
        self.hook = None
        self.via = None
        self.init = None
        self.inc = False
        self.target = None
        self.decl = None
        self.key = None
        self.watcher = None
        self.dispatch = None
        self.hand = False
        self.hand_del = False
        self.bare = False  # a ref slot with no members of its own: its holder is public
        self.inputs_from = None
        self.inputs_struct = None  # the borrowed class's input struct
        self.inputs_standin = None  # inputs=FILE:STANDIN borrows a stand-in's
        self.inputs_table = None  # the table borrowed from
        self.inputs_stem = None  # the stem of that table when its input struct is taken
        self.inputs_header = None  # the header that declares that struct
        self.marks = []  # `in` lines that mark or add to borrowed inputs
        self.path = None  # an `input` row at a path: (text, how)
        self.fill = None  # fill=TABLE: the held object's class, whose creators are filled
        self.fill_block = None  # that class block
        self.fill_table = None
        self.id = None

    @property
    def takes_inputs(self):
        return self.kind in ("sm", "object")


class Block:
    def __init__(self, line, kind, qname, what=None):
        self.line, self.kind, self.qname, self.what = line, kind, qname, what
        self.rows = []
        self.inputs = []  # standin creation inputs
        self.capacity = None  # table shadows: (kind, what)
        self.chunk = None  # table shadows: their chunk entries
        self.rings = []  # standin command rings, each two of its inputs
        self.accessors = []  # class blocks: (line, name, Type) of accessors outside the table
        self.builds = []  # class blocks: Builds of objects it makes itself
        self.options = {}
        self.flags = set()
        ns, _, last = qname.rpartition("::")
        self.ns, self.last = ns, last
        self.tag = qname.replace("::", "_")

    def row(self, name):
        for r in self.rows:
            if r.name == name:
                return r
        return None


class Table:
    def __init__(self, path):
        self.path = path
        self.includes = []
        self.uses = []
        self.noforward = set()
        self.blocks = []
        self.parts = 1
        self.parts_line = None
        self.read = [os.path.abspath(path)]  # every table read, borrowed ones too
        self.borrowed = []  # stems of the tables whose input structs a slot takes


class Use:
    """`use PATH [CLASS...]`: a header the generated sources include. One that
    names its classes, or a table's (PATH ending in .decl, whose generated
    header declares the table's blocks), is included only by the sources
    that define a row holding or taking one of them."""

    def __init__(self, line, path, classes):
        self.line, self.path, self.classes = line, path, classes
        self.header = path
        # A table's: the header of each of its stand-ins and table shadows.
        self.class_headers = None


class Builds:
    """`builds TABLE:NS::Name [as=NAME]` in a class block: the class makes
    NS::Name itself, not through a slot; its input struct is filled by name."""

    def __init__(self, line, table, qname, name):
        self.line, self.table, self.qname, self.name = line, table, qname, name
        self.inputs = []
        self.struct = None
        self.inputs_table = None


class Chunk:
    def __init__(self, line, names, generation, probe, sets):
        self.line, self.names, self.generation, self.probe, self.sets = (
            line, names, generation, probe, sets)


def class_headers(table, stem):
    """The header of each stand-in and table shadow of the table, in table
    order: (file name, block). A class is named by its last name, or by its
    full name where another class of the table shares the last one."""
    blocks = [b for b in table.blocks if b.kind in ("standin", "table")]
    lasts = [b.last for b in blocks]
    return [(f"{stem}.{b.last if lasts.count(b.last) == 1 else b.qname.replace('::', '_')}.h", b)
            for b in blocks]


def class_header_includes(table, stem):
    """What a source includes for each stand-in and table shadow of the
    table: its qualified name -> "generated/<its header>"."""
    return {b.qname: f"generated/{name}" for name, b in class_headers(table, stem)}


def lower_first(name):
    return name[:1].lower() + name[1:]


def upper_first(name):
    return name[:1].upper() + name[1:]
