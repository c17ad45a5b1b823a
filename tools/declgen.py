#!/usr/bin/env python3
"""Declaration generator: one table (*.decl) in, C++ out.

    declgen.py TABLE --header OUT.gen.h --source OUT.gen.cpp [--members OUT.members.h]
               [--depfile OUT.d] [--list-outputs]

A class block whose creators are filled by name also gives OUT.byname.h
beside the header. The table format, what each block and row generates and how the generated
code is laid out are described in tools/declgen.md.
"""

import argparse
import os
import re
import shlex
import sys
import tempfile
import textwrap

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


# ---------------------------------------------------------------- types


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


# ---------------------------------------------------------------- model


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
        self.inputs_from = None
        self.inputs_struct = None  # the borrowed class's input struct
        self.inputs_standin = None  # inputs=FILE:STANDIN borrows a stand-in's
        self.inputs_table = None  # the table borrowed from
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


# ---------------------------------------------------------------- parsing


def split_words(text, line):
    try:
        lex = shlex.shlex(text, posix=True)
        lex.whitespace_split = True
        lex.commenters = "#"
        return list(lex)
    except ValueError as e:
        raise TableError(line, f"cannot read the line: {e}")


def split_options(words, line, allowed_opts, allowed_flags):
    pos, opts, flags = [], {}, set()
    for w in words:
        if "=" in w:
            k, _, v = w.partition("=")
            if k not in allowed_opts:
                raise TableError(line, f"unknown option '{k}='")
            if k in opts:
                raise TableError(line, f"option '{k}=' given twice")
            if v == "":
                raise TableError(line, f"option '{k}=' needs a value")
            opts[k] = v
        elif w in allowed_flags:
            flags.add(w)
        else:
            pos.append(w)
    return pos, opts, flags


KEYWORDS = set("""alignas alignof and asm auto bitand bitor bool break case catch char class
compl concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not nullptr
operator or private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true
try typedef typeid typename union unsigned using virtual void volatile wchar_t while xor""".split())


def need_ident(name, line, what):
    if not IDENT.match(name) or name in KEYWORDS:
        raise TableError(line, f"{what} '{name}' is not a C++ identifier")


def del_name(r):
    """The name the generated deleter body gets: a hand-written deleter
    wraps the standard one, which is then `orvNAMEDel`."""
    return f"orv{r.name}Del" if r.hand_del else f"{r.name}Del"


DISPATCH_OPTS = ("dispatch", "ids", "handler", "pass")


def read_dispatch(opts, line):
    given = [k for k in DISPATCH_OPTS if k in opts]
    if not given:
        return None
    for k in ("dispatch", "ids", "handler"):
        if k not in opts:
            raise TableError(line, f"a subscription needs 'dispatch=', 'ids=' and 'handler=' (missing '{k}=')")
    need_ident(opts["dispatch"], line, "dispatcher")
    need_ident(opts["handler"], line, "handler")
    ids = []
    for part in opts["ids"].split(","):
        if not part.isdigit():
            raise TableError(line, f"attribute identifier '{part}' is not a number")
        ids.append(int(part))
    pass_ = opts.get("pass", "none")
    if pass_ not in ("none", "key", "both"):
        raise TableError(line, f"pass= must be none, key or both, not '{pass_}'")
    return Dispatch(line, opts["dispatch"], ids, opts["handler"], pass_)


IN_USAGE = "an input line is 'in NAME TYPE [refresh] [nofill] [via=ACC] [reactor=R]'"


def check_reactor(name, t, refresh, reactor, line):
    if reactor:
        need_ident(reactor, line, "reactor")
        if not t.pointer:
            raise TableError(line, f"input '{name}': only a pointer input can be watched by a reactor")
        if refresh:
            raise TableError(line, f"input '{name}': a refreshed input is not compared through a reactor")


def parse_input(words, line, mark=False):
    """An `in` line; with `mark`, one without a type is returned as a Mark of
    a borrowed input."""
    pos, opts, flags = split_options(words[1:], line, ("via", "reactor"), ("refresh", "nofill"))
    if mark and len(pos) == 1:
        need_ident(pos[0], line, "input name")
        for k in ("via", "reactor"):
            if k in opts:
                need_ident(opts[k], line, "accessor" if k == "via" else "reactor")
        return Mark(line, pos[0], flags, opts)
    if len(pos) != 2:
        raise TableError(line, IN_USAGE + (", or 'in NAME [flags]' marking a borrowed one"
                                            if mark else ""))
    name, tname = pos
    need_ident(name, line, "input name")
    t = Type(tname, line)
    refresh = "refresh" in flags or t.refreshed_always
    via = opts.get("via")
    reactor = opts.get("reactor")
    if via:
        need_ident(via, line, "accessor")
    check_reactor(name, t, refresh, reactor, line)
    return Input(line, name, t, refresh, via, reactor, "nofill" in flags)


class Mark:
    """`in NAME [refresh] [nofill] [via=ACC] [reactor=R]` under a slot that
    borrows its inputs: changes how the slot treats the borrowed input NAME."""

    def __init__(self, line, name, flags, opts):
        self.line, self.name, self.flags, self.opts = line, name, flags, opts


def parse_ring(words, line):
    pos, opts, flags = split_options(words[1:], line, ("config", "status"), ("ignorecompleted",))
    if len(pos) != 1:
        raise TableError(line, "a ring line is 'ring NAME [config=NAME] [status=NAME] "
                               "[ignorecompleted]'")
    need_ident(pos[0], line, "ring name")
    r = Ring(line, pos[0], opts.get("config", f"{pos[0]}Config"),
             opts.get("status", f"{pos[0]}Status"), "ignorecompleted" in flags)
    return r, [Input(line, n, Type(t, line), False, None, None)
               for n, t in zip(r.inputs, ("SchanAccel::CmdRingConfig", "SchanAccel::CmdRingStatus"))]


ROW_OPTS = {
    "input": ("path",) + DISPATCH_OPTS,
    "sm": ("make", "hook", "setter", "deleter", "inputs", "fill") + DISPATCH_OPTS,
    "object": ("make", "setter", "deleter", "inputs", "fill") + DISPATCH_OPTS,
    "entity": ("setter", "deleter", "fill") + DISPATCH_OPTS,
    "named": ("via", "setter", "deleter", "fill") + DISPATCH_OPTS,
    "ref": ("setter", "deleter", "fill") + DISPATCH_OPTS,
    "watched": ("setter", "deleter", "fill") + DISPATCH_OPTS,
    "value": (),
    "alias": (),
    "op": (),
    "map": ("key",),
}


def parse_row(words, line, block):
    kind = words[0]
    row_flags = {"value": ("inc",), "input": ("rooted", "shared")}.get(kind, ())
    pos, opts, flags = split_options(words[1:], line, ROW_OPTS[kind], row_flags)
    if not pos:
        raise TableError(line, f"'{kind}' needs a name")
    name = pos[0]
    need_ident(name, line, "attribute name")
    r = Row(line, kind, name)
    rest = pos[1:]
    if kind in ("input", "sm", "object", "entity", "named", "ref", "watched"):
        if len(rest) != 1:
            raise TableError(line, f"'{kind} {name}' needs exactly one type")
        r.type = Type(rest[0], line)
        if kind == "input":
            r.path = parse_path(name, r.type, opts.get("path"), flags, line)
        elif kind in ("ref", "watched"):
            if r.type.mode not in ("ptr", "ro"):
                raise TableError(line, f"reference slot '{name}' holds a counted pointer, not '{rest[0]}'")
        elif r.type.mode != "ptr":
            raise TableError(line, f"slot '{name}' holds an object of a class, not '{rest[0]}'")
    elif kind == "value":
        if not rest or len(rest) > 2:
            raise TableError(line, f"'value {name}' is 'value NAME TYPE [INIT] [inc]'")
        r.type = Type(rest[0], line)
        if r.type.pointer:
            raise TableError(line, f"value '{name}' cannot be a pointer; use a slot")
        if len(rest) == 2:
            r.init = check_literal(rest[1], r.type, line)
        r.inc = "inc" in flags
        if r.inc and r.type.mode != "num":
            raise TableError(line, f"'inc' needs a numeric value, not '{rest[0]}'")
    elif kind == "alias":
        if len(rest) != 1:
            raise TableError(line, f"'alias {name}' needs exactly one target")
        need_ident(rest[0], line, "alias target")
        r.target = rest[0]
    elif kind == "op":
        if len(rest) > 1:
            raise TableError(line, f"op '{name}': quote the declaration")
        if rest:
            decl = rest[0].strip().rstrip(";").strip()
            if not re.search(r"(^|[^A-Za-z0-9_])" + re.escape(name) + r"\s*\(", decl):
                raise TableError(line, f"op '{name}': the declaration does not declare '{name}(...)'")
            r.decl = decl
    elif kind == "map":
        if len(rest) != 1:
            raise TableError(line, f"'map {name}' needs the watcher type")
        if not QNAME.match(rest[0]):
            raise TableError(line, f"'{rest[0]}' is not a type name")
        r.watcher = rest[0]
        r.key = Type(opts.get("key", "string"), line)
        if r.key.pointer:
            raise TableError(line, f"map '{name}': the key is a value type")
    if "make" in opts:
        if not QNAME.match(opts["make"]):
            raise TableError(line, f"make= '{opts['make']}' is not a function name")
        r.make = opts["make"]
    if "hook" in opts:
        need_ident(opts["hook"], line, "hook")
        r.hook = opts["hook"]
    if "inputs" in opts:
        m = re.match(r"^([A-Za-z0-9_./-]+\.decl)(?::([A-Za-z_][A-Za-z0-9_:]*))?$", opts["inputs"])
        if not m or (m.group(2) and not QNAME.match(m.group(2))):
            raise TableError(line, f"inputs= '{opts['inputs']}' is not a table beside this one")
        r.inputs_from, r.inputs_standin = m.group(1), m.group(2)
    if "via" in opts:
        need_ident(opts["via"], line, "accessor")
        r.via = opts["via"]
    if "fill" in opts:
        if not re.match(r"^[A-Za-z0-9_./-]+\.decl$", opts["fill"]):
            raise TableError(line, f"fill= '{opts['fill']}' is not a table beside this one")
        r.fill = opts["fill"]
    for opt, attr in (("setter", "hand"), ("deleter", "hand_del")):
        if opt in opts:
            if opts[opt] != "hand":
                raise TableError(line, f"{opt}= takes only 'hand', not '{opts[opt]}'")
            setattr(r, attr, True)
    r.dispatch = read_dispatch(opts, line)
    if kind == "watched" and not r.dispatch:
        raise TableError(line, f"watched slot '{name}' needs dispatch=, ids= and handler=")
    if r.dispatch and not (r.type and r.type.counted):
        raise TableError(line, f"'{name}' holds no object to subscribe to")
    if block.kind == "standin" and kind not in ("value", "op"):
        raise TableError(line, f"a stand-in has only 'in', 'value' and 'op' rows, not '{kind}'")
    return r


def parse_path(name, t, path, flags, line):
    """The place of a constructor input in the state database: (text, how),
    how being "path", "rooted" (under the agent's root path) or "shared" (a
    shared table the owner makes), or None."""
    how = [f for f in ("rooted", "shared") if f in flags]
    if path is None:
        if how:
            raise TableError(line, f"input '{name}': '{how[0]}' qualifies a path=")
        return None
    if len(how) > 1:
        raise TableError(line, f"input '{name}': a path is rooted or shared, not both")
    if not t.counted:
        raise TableError(line, f"input '{name}' at a path is a counted pointer, not '{t.text}'")
    if '"' in path or "\\" in path:
        raise TableError(line, f"input '{name}': path '{path}' holds a quote or a backslash")
    if how == ["rooted"] and not path.startswith("/"):
        raise TableError(line, f"input '{name}': a rooted path starts with '/' under the root")
    return (path, how[0] if how else "path")


def check_literal(text, t, line):
    if t.mode == "num":
        if t.cxx == "bool":
            if text not in ("true", "false"):
                raise TableError(line, f"'{text}' is not a bool")
        elif not re.match(r"^-?[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?$", text):
            raise TableError(line, f"'{text}' is not a number")
        elif t.cxx != "double" and not re.match(r"^-?[0-9]+$", text):
            raise TableError(line, f"'{text}' is not an integer")
        elif t.cxx.startswith("std::uint") and text.startswith("-"):
            raise TableError(line, f"'{text}' is negative for an unsigned value")
        if t.cxx == "double" and re.match(r"^-?[0-9]+$", text):
            text += ".0"
        return text
    if t.mode == "string":
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'
    if not re.match(r"^[A-Za-z0-9_:.+-]+$", text):
        raise TableError(line, f"initial value '{text}' is not a plain literal or name")
    return text


def parse(path, text):
    table = Table(path)
    block = None
    last = None  # the statement an `in` line continues
    for n, raw in enumerate(text.splitlines(), start=1):
        words = split_words(raw, n)
        if not words:
            continue
        indented = raw[:1] in (" ", "\t")
        head = words[0]
        if indented:
            if head not in ("in", "ring"):
                raise TableError(n, f"an indented line continues a row with 'in' or 'ring', "
                                    f"not '{head}'")
            if last is None:
                raise TableError(n, f"an '{head}' line needs a row above it")
            owner = last
            if isinstance(owner, Block):
                if owner.kind == "table":
                    if "abstract" in owner.flags or head == "ring":
                        raise TableError(n, f"'{owner.qname}' takes no {head}s" if head == "ring"
                                         else f"'{owner.qname}' takes no inputs")
                elif owner.kind != "standin" or owner.what == "entity" or owner.what == "empty":
                    raise TableError(n, f"'{owner.qname}' takes no inputs")
                inputs = owner.inputs
            else:
                if not owner.takes_inputs:
                    raise TableError(n, f"'{owner.kind} {owner.name}' takes no inputs")
                if head == "ring":
                    raise TableError(n, f"a ring belongs to a stand-in's inputs; "
                                        f"'{owner.name}' borrows them with inputs=")
                inputs = owner.inputs
                if owner.inputs_from:
                    got = parse_input(words, n, mark=True)
                    if any(m.name == got.name for m in owner.marks):
                        raise TableError(n, f"input '{got.name}' given twice")
                    owner.marks.append(got)
                    continue
            if head == "ring":
                ring, made = parse_ring(words, n)
                owner.rings.append(ring)
            else:
                made = [parse_input(words, n)]
            for inp in made:
                if any(i.name == inp.name for i in inputs):
                    raise TableError(n, f"input '{inp.name}' given twice")
                inputs.append(inp)
            continue
        if head in ("include", "use"):
            if len(words) != 2:
                raise TableError(n, f"'{head}' takes one path")
            (table.includes if head == "include" else table.uses).append(words[1])
            last = None
        elif head == "noforward":
            if len(words) != 2 or not QNAME.match(words[1]):
                raise TableError(n, "'noforward' takes one type name")
            table.noforward.add(words[1])
            last = None
        elif head == "parts":
            if len(words) != 2 or not words[1].isdigit() or int(words[1]) < 1:
                raise TableError(n, "'parts' takes one number of sources, at least 1")
            if table.parts_line is not None:
                raise TableError(n, "'parts' given twice")
            table.parts, table.parts_line = int(words[1]), n
            last = None
        elif head == "class":
            pos, opts, flags = split_options(words[1:], n, ("header", "ids", "base"), CLASS_FLAGS)
            if len(pos) != 1 or not QNAME.match(pos[0]) or "::" not in pos[0].lstrip(":"):
                raise TableError(n, "a class block is 'class NS::Name header=\"...\" [options]'")
            if any(b.kind == "class" for b in table.blocks):
                raise TableError(n, "a table declares at most one class block")
            if "header" not in opts:
                raise TableError(n, f"class '{pos[0]}' needs header= naming its hand-written declaration")
            block = Block(n, "class", pos[0].lstrip(":"))
            block.options, block.flags = opts, flags
            if "ids" in opts and not opts["ids"].isdigit():
                raise TableError(n, f"ids= '{opts['ids']}' is not a number")
            if "base" in opts and not QNAME.match(opts["base"]):
                raise TableError(n, f"base= '{opts['base']}' is not a type name")
            table.blocks.append(block)
            last = block
        elif head == "standin":
            pos, opts, flags = split_options(words[1:], n, ("base", "factory"), ())
            if len(pos) != 2 or not QNAME.match(pos[0]) or "::" not in pos[0].lstrip(":"):
                raise TableError(n, "a stand-in is 'standin NS::Name KIND [base=B] [factory=F]'")
            if pos[1] not in STANDIN_KINDS:
                raise TableError(n, f"stand-in kind must be one of {', '.join(STANDIN_KINDS)}, not '{pos[1]}'")
            block = Block(n, "standin", pos[0].lstrip(":"), pos[1])
            block.options = opts
            if "base" in opts and not QNAME.match(opts["base"]):
                raise TableError(n, f"base= '{opts['base']}' is not a type name")
            if "factory" in opts:
                need_ident(opts["factory"], n, "factory")
            if any(b.qname == block.qname for b in table.blocks):
                raise TableError(n, f"'{block.qname}' is declared twice")
            table.blocks.append(block)
            last = block
        elif head == "table":
            block = parse_table(words, n)
            if any(b.qname == block.qname for b in table.blocks):
                raise TableError(n, f"'{block.qname}' is declared twice")
            table.blocks.append(block)
            last = block
        elif head == "chunk":
            if block is None or block.kind != "table":
                raise TableError(n, "a 'chunk' row belongs to a table shadow")
            parse_chunk(words, n, block)
            last = None
        elif head in ("accessor", "builds"):
            if block is None or block.kind != "class":
                raise TableError(n, f"'{head}' belongs to a class block")
            if head == "accessor":
                if len(words) != 3:
                    raise TableError(n, "'accessor' is 'accessor NAME TYPE'")
                need_ident(words[1], n, "accessor")
                if block.row(words[1]) or any(x[1] == words[1] for x in block.accessors):
                    raise TableError(n, f"accessor '{words[1]}' declared twice in '{block.qname}'")
                block.accessors.append((n, words[1], Type(words[2], n)))
            else:
                block.builds.append(parse_builds(words, n))
            last = None
        elif head in ROW_KINDS:
            if block is not None and block.kind == "table" and head != "op":
                raise TableError(n, f"a table shadow has only 'in', 'op' and 'chunk' rows, not '{head}'")
            if block is None:
                raise TableError(n, f"'{head}' row outside a class or standin block")
            r = parse_row(words, n, block)
            if block.row(r.name) or any(i.name == r.name for i in block.inputs):
                raise TableError(n, f"attribute '{r.name}' declared twice in '{block.qname}'")
            block.rows.append(r)
            last = r
        else:
            raise TableError(n, f"unknown statement '{head}'")
    for b in table.blocks:
        for r in b.rows:
            if r.inputs_from:
                borrow_inputs(table, r)
            elif r.marks:
                raise TableError(r.marks[0].line, f"'{r.name}' borrows no inputs to mark")
            if r.fill:
                fill_from(table, b, r)
        for x in b.builds:
            borrow_built(table, x)
    check(table)
    return table


class Builds:
    """`builds TABLE:NS::Name [as=NAME]` in a class block: the class makes
    NS::Name itself, not through a slot; its input struct is filled by name."""

    def __init__(self, line, table, qname, name):
        self.line, self.table, self.qname, self.name = line, table, qname, name
        self.inputs = []
        self.struct = None
        self.inputs_table = None


def parse_builds(words, n):
    pos, opts, _ = split_options(words[1:], n, ("as",), ())
    m = re.match(r"^([A-Za-z0-9_./-]+\.decl):([A-Za-z_][A-Za-z0-9_:]*)$", pos[0]) if len(pos) == 1 else None
    if not m or not QNAME.match(m.group(2)):
        raise TableError(n, "'builds' is 'builds TABLE:NS::Name [as=NAME]'")
    name = opts.get("as") or lower_first(m.group(2).rpartition("::")[2])
    need_ident(name, n, "by-name function")
    return Builds(n, m.group(1), m.group(2), name)


def lower_first(name):
    return name[:1].lower() + name[1:]


TABLE_USAGE = ("a table shadow is 'table NS::Name id=N width=W capacity=C [base=B] "
               "[factory=F]', or 'table NS::Name abstract [base=B]'")


def number(text):
    """A decimal or 0x-prefixed number, None for anything else."""
    if re.match(r"^0[xX][0-9a-fA-F]+$", text):
        return int(text, 16)
    return int(text) if text.isdigit() else None


def parse_table(words, n):
    pos, opts, flags = split_options(words[1:], n, ("id", "width", "capacity", "base", "factory"),
                                     ("abstract",))
    if len(pos) != 1 or not QNAME.match(pos[0]) or "::" not in pos[0].lstrip(":"):
        raise TableError(n, TABLE_USAGE)
    block = Block(n, "table", pos[0].lstrip(":"))
    block.options, block.flags = opts, flags
    block.chunk = None
    if "abstract" in flags:
        given = [k for k in ("id", "width", "capacity", "factory") if k in opts]
        if given:
            raise TableError(n, f"abstract table '{block.qname}' takes no '{given[0]}='")
    else:
        for k in ("id", "width", "capacity"):
            if k not in opts:
                raise TableError(n, f"table '{block.qname}' needs '{k}='")
        for k in ("id", "width"):
            v = number(opts[k])
            if v is None:
                raise TableError(n, f"{k}= '{opts[k]}' is not a number")
            block.options[k] = v
        if block.options["width"] == 0:
            raise TableError(n, f"table '{block.qname}' has entries of no bytes")
        cap = opts["capacity"]
        if number(cap) is not None:
            block.capacity = ("fixed", number(cap))
        elif cap == "hand":
            block.capacity = ("hand", None)
        elif cap.startswith("record."):
            need_ident(cap[len("record."):], n, "record field")
            block.capacity = ("record", cap[len("record."):])
        else:
            need_ident(cap, n, "capacity input")
            block.capacity = ("input", cap)
    if "base" in opts and not QNAME.match(opts["base"]):
        raise TableError(n, f"base= '{opts['base']}' is not a type name")
    if "factory" in opts:
        need_ident(opts["factory"], n, "factory")
    return block


class Chunk:
    def __init__(self, line, names, generation, probe, sets):
        self.line, self.names, self.generation, self.probe, self.sets = (
            line, names, generation, probe, sets)


def parse_chunk(words, n, block):
    if "abstract" in block.flags:
        raise TableError(n, f"abstract table '{block.qname}' has no chunk entry")
    if block.chunk is not None:
        raise TableError(n, f"table '{block.qname}' has one 'chunk' row")
    pos, opts, _ = split_options(words[1:], n, ("generation", "probe", "from"), ())
    if len(pos) != 1 or "generation" not in opts or "probe" not in opts:
        raise TableError(n, "a chunk row is 'chunk NAME[,NAME...] generation=G probe=P "
                            "[from=IN[:MEMBER],...]'")
    names = pos[0].split(",")
    if any(not x for x in names):
        raise TableError(n, f"chunk entry names '{pos[0]}' hold an empty one")
    gen = number(opts["generation"])
    if gen is None:
        raise TableError(n, f"generation= '{opts['generation']}' is not a number")
    sets = []
    for item in opts.get("from", "").split(",") if "from" in opts else []:
        inp, _, member = item.partition(":")
        need_ident(inp, n, "probe input")
        need_ident(member or inp, n, "probe member")
        sets.append((inp, member or inp))
    block.chunk = Chunk(n, names, gen, opts["probe"], sets)


def read_other(table, line, rel, option):
    """The table `rel` beside this one, parsed; every table it read is read
    by this one too."""
    other_path = os.path.join(os.path.dirname(os.path.abspath(table.path)), rel)
    try:
        with open(other_path, encoding="utf-8") as f:
            other_text = f.read()
    except OSError as e:
        raise TableError(line, f"{option}= cannot read {rel}: {e.strerror}")
    try:
        other = parse(other_path, other_text)
    except TableError as e:
        raise TableError(line, f"{option}= {rel}:{e.line}: {e.problem}")
    table.read += [p for p in other.read if p not in table.read]
    return other, other_path


def standin_inputs(other, qname, rel, line, what):
    """The creation inputs of the sm or object stand-in or table `qname` of
    `other`, its unqualified class names qualified by its namespace (the
    borrowing table may not share it), and the block."""
    std = [b for b in other.blocks if b.qname == qname and b.inputs and (
        (b.kind == "standin" and b.what in ("sm", "object"))
        or (b.kind == "table" and "abstract" not in b.flags))]
    if not std:
        raise TableError(line, f"{what} {rel} has no sm or object stand-in or table '{qname}' "
                               "with inputs")
    owner = std[0]
    out = []
    for i in owner.inputs:
        t = i.type
        if t.cls and "::" not in t.cls:
            form = "" if t.mode == "ptr" else f"{t.mode}:"
            t = Type(f"{form}{owner.ns}::{t.cls}", line)
        c = i.copy(line, t)
        c.via = None
        out.append(c)
    return owner, out


def borrow_inputs(table, r):
    """`inputs=OTHER.decl`: the slot's inputs are the constructor inputs of
    the class that table declares, in its order, so the two never differ;
    `inputs=OTHER.decl:NS::Name` those of a stand-in or table. The slot's
    `in` lines mark borrowed inputs or add to them."""
    if r.inputs:
        raise TableError(r.line, f"'{r.name}' takes its inputs from {r.inputs_from}; it has no 'in' lines")
    other, other_path = read_other(table, r.line, r.inputs_from, "inputs")
    r.inputs_table = other
    if r.inputs_standin:
        owner, r.inputs = standin_inputs(other, r.inputs_standin, r.inputs_from, r.line, "inputs=")
        for i in r.inputs:
            # A refreshed input stays refreshed: the slot writes it into the
            # held object through the stand-in's own setter.
            if i.reactor:
                raise TableError(r.line, f"inputs= {r.inputs_standin}: input '{i.name}' is "
                                 "kept behind a reactor; a slot cannot compare it")
    else:
        cls = [b for b in other.blocks if b.kind == "class"]
        if not cls:
            raise TableError(r.line, f"inputs= {r.inputs_from} declares no class")
        owner = cls[0]
        for ir in owner.rows:
            if ir.kind == "input":
                i = Input(r.line, ir.name, ir.type, False, None, None)
                i.path = ir.path
                r.inputs.append(i)
    added = apply_marks(r)
    if r.inputs and not added:
        r.inputs_struct = f"{owner.qname}Inputs"
        stem = os.path.basename(other_path).rsplit(".", 1)[0]
        if stem not in table.borrowed:
            table.borrowed.append(stem)


def apply_marks(r):
    """The slot's `in` lines under inputs=: a mark changes a borrowed input,
    an input with a type is added after them. Returns whether one was added
    (the slot then has a struct of its own, and its maker takes the added
    inputs)."""
    names = {i.name: i for i in r.inputs}
    added = False
    for m in r.marks:
        if isinstance(m, Input):
            if m.name in names:
                raise TableError(m.line, f"input '{m.name}' is borrowed; mark it without a type")
            if not r.make:
                raise TableError(m.line, f"'{r.name}' adds input '{m.name}' to what it borrows; "
                                         "its creator is then make=")
            r.inputs.append(m)
            added = True
            continue
        i = names.get(m.name)
        if i is None:
            raise TableError(m.line, f"'{r.name}' borrows no input '{m.name}' to mark")
        if "refresh" in m.flags:
            i.refresh = True
        if "nofill" in m.flags:
            i.nofill = True
        i.via = m.opts.get("via", i.via)
        i.reactor = m.opts.get("reactor", i.reactor)
        check_reactor(i.name, i.type, i.refresh, i.reactor, m.line)
    return added


def borrow_built(table, x):
    other, other_path = read_other(table, x.line, x.table, "builds")
    x.inputs_table = other
    owner, x.inputs = standin_inputs(other, x.qname, x.table, x.line, "builds")
    x.struct = f"{owner.qname}Inputs"
    stem = os.path.basename(other_path).rsplit(".", 1)[0]
    if stem not in table.borrowed:
        table.borrowed.append(stem)


def fill_from(table, b, r):
    """`fill=OTHER.decl`: the slot holds an object of the class OTHER
    declares; the creators of that class are filled by name from the held
    object, then from this table's class."""
    if b.kind != "class":
        raise TableError(r.line, "fill= belongs to a slot of a class block")
    other, other_path = read_other(table, r.line, r.fill, "fill")
    cls = [o for o in other.blocks if o.kind == "class"]
    held = r.type.cxx.lstrip(":")
    if not cls or cls[0].qname not in (held, f"{b.ns}::{held}"):
        raise TableError(r.line, f"fill= {r.fill} declares no class '{held}'")
    r.fill_block, r.fill_table = cls[0], other


def check(table):
    for b in table.blocks:
        first = int(b.options.get("ids", "1"))
        dispatchers = {}
        for i, r in enumerate(b.rows):
            r.id = first + i
            if r.kind == "alias":
                t = b.row(r.target)
                if t is None:
                    raise TableError(r.line, f"alias '{r.name}': no attribute '{r.target}'")
                if t.kind not in SLOT_KINDS:
                    raise TableError(r.line, f"alias '{r.name}': '{r.target}' is a {t.kind}, not a slot")
            if r.hook and r.kind != "sm":
                raise TableError(r.line, "hook= belongs to state-machine slots")
            if r.make and r.kind not in ("sm", "object"):
                raise TableError(r.line, "make= belongs to sm and object slots")
            if r.hand and r.kind not in SLOT_KINDS:
                raise TableError(r.line, "setter=hand belongs to slots")
            if r.hand_del and r.kind not in SLOT_KINDS:
                raise TableError(r.line, "deleter=hand belongs to slots")
            if r.dispatch:
                if r.dispatch.func in dispatchers:
                    raise TableError(r.line, f"dispatcher '{r.dispatch.func}' already serves '{dispatchers[r.dispatch.func]}'")
                dispatchers[r.dispatch.func] = r.name
        shared = [r for r in b.rows if r.path and r.path[1] == "shared"]
        if shared and any(r.type.text != shared[0].type.text for r in shared):
            other = next(r for r in shared if r.type.text != shared[0].type.text)
            raise TableError(other.line, f"shared input '{other.name}' is a "
                             f"'{other.type.text}'; the shared tables are all "
                             f"'{shared[0].type.text}'")
        named = {r.name: r.line for r in b.rows if r.kind in ("sm", "object") and r.inputs}
        for x in b.builds:
            if x.name in named:
                raise TableError(x.line, f"'builds' names '{x.name}', a slot filled by name "
                                         "too; give it as=NAME")
            named[x.name] = x.line
    check_tables(table)
    bases = {b.qname: b for b in table.blocks if b.kind == "standin"}
    for b in table.blocks:
        base = b.options.get("base")
        if b.kind == "standin" and base:
            other = bases.get(base) or bases.get(f"{b.ns}::{base}")
            if other is not None and other.what != "empty":
                raise TableError(b.line, f"base '{base}' is a recording stand-in; make it 'empty'")


def table_base(table, b):
    """The table block `b` derives from, None for a base from outside."""
    base = b.options.get("base")
    for o in table.blocks:
        if base and o.kind == "table" and (base == o.qname or f"{b.ns}::{base}" == o.qname):
            return o
    return None


def check_tables(table):
    ids, chunks, seen = {}, {}, set()
    for b in table.blocks:
        if b.kind != "table":
            continue
        other = table_base(table, b)
        if other is not None:
            if "abstract" not in other.flags:
                raise TableError(b.line, f"base '{other.qname}' is a table of its own; make it abstract")
            if other.qname not in seen:
                raise TableError(b.line, f"base '{other.qname}' is declared after '{b.qname}'")
        seen.add(b.qname)
        if "abstract" in b.flags:
            continue
        names = {i.name: i for i in b.inputs}
        if not b.inputs or b.inputs[0].name != "name" or b.inputs[0].type.mode != "string":
            raise TableError(b.line, f"table '{b.qname}' takes its name first ('in name string')")
        kind, what = b.capacity
        if kind == "input":
            i = names.get(what)
            if i is None or i.type.cxx != "std::uint32_t":
                raise TableError(b.line, f"capacity '{what}' is no U32 input of '{b.qname}'")
        elif kind == "record":
            for need in ("zelkStatus", "fapRevProperties"):
                if need not in names:
                    raise TableError(b.line, f"capacity from the record needs input '{need}'")
        tid = b.options["id"]
        if tid in ids:
            raise TableError(b.line, f"table id {tid} is already that of '{ids[tid]}'")
        ids[tid] = b.qname
        c = b.chunk
        if c is None:
            continue
        for inp, _ in c.sets:
            if inp not in names or inp == "name":
                raise TableError(c.line, f"probe input '{inp}' is no input of '{b.qname}' after its name")
        for x in c.names:
            if x in chunks:
                raise TableError(c.line, f"chunk entry '{x}' is already that of '{chunks[x]}'")
            chunks[x] = b.qname


# ---------------------------------------------------------------- emitting


def forward_decls(table):
    """namespace -> class names, for every counted or plain pointer type."""
    seen = {}

    def add(ns, name):
        if name in table.noforward:
            return
        full = name.lstrip(":")
        if "::" in full:
            fns, _, last = full.rpartition("::")
        else:
            fns, last = ns, full
        if not fns:
            return
        seen.setdefault(fns, set()).add(last)

    for b in table.blocks:
        if b.kind == "standin":
            add("", b.qname)
        for i in b.inputs:
            if i.type.cls:
                add(b.ns, i.type.cls)
        for r in b.rows:
            if r.type and r.type.cls:
                add(b.ns, r.type.cls)
            for i in r.inputs:
                if i.type.cls:
                    add(b.ns, i.type.cls)
    return seen


# The column limit of the repository's .clang-format: generated code keeps to
# it by itself, so it reads like the hand-written code without a formatter at
# build time. Where a line does not fit, it is broken where the formatter
# breaks the hand-written code, but a list goes one item a line instead of
# being packed.
LINE = 90


def fits(text):
    return "\n" not in text and len(text) <= LINE


def depths(text):
    """The bracket depth before each character of a line of C++, outside
    string literals (inside one, None). A `<` opens a template argument list
    only right after a name, the `>` of `->` closes nothing, and a bracket
    closed that the text did not open (the tail of a list) leaves it at 0."""
    out, depth, quote, escaped = [], 0, None, False
    for k, c in enumerate(text):
        if quote:
            out.append(None)
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == quote:
                quote = None
            continue
        out.append(depth)
        if c in "\"'":
            quote = c
        elif c in "([{" or (c == "<" and k and (text[k - 1].isalnum() or text[k - 1] == "_")):
            depth += 1
        elif c in ")]}" or (c == ">" and text[k - 1] != "-"):
            depth = max(depth - 1, 0)
    return out


def outer_call(text):
    """(head, arguments, tail) of the last call of `text` at its outermost
    level that has arguments, None without one (or when a body follows it)."""
    d = depths(text)
    best = None
    for k, c in enumerate(text):
        if c == "(" and d[k] == 0:
            end = k + 1
            while end < len(text) and not (text[end] == ")" and d[end] == 1):
                end += 1
            if end > k + 1 and end < len(text):
                best = (k, end)
    if best is None:
        return None
    k, end = best
    tail = text[end:]
    if "{" in tail and not tail.rstrip().endswith("{"):
        return None
    inner, items, start = text[k + 1:end], [], 0
    di = depths(inner)
    for j, c in enumerate(inner):
        if c == "," and di[j] == 0:
            items.append(inner[start:j].strip())
            start = j + 1
    items.append(inner[start:].strip())
    return text[:k + 1], items, tail


def item_lines(item, indent, suffix, width=LINE, named=True):
    """One item of a list at `indent`, followed by `suffix`: on one line when
    it fits, else broken at its outermost call, or, for a parameter (`named`),
    before its name on a continuation line."""
    one = f"{indent}{item}{suffix}"
    if "\n" in item or len(one) <= width:
        return one.split("\n")
    call = outer_call(item)
    if call:
        head, items, tail = call
        return spread(head, items, tail + suffix, indent).split("\n")
    if not named:
        return [one]
    d = depths(item)
    cut = max((k for k, c in enumerate(item) if c == " " and d[k] == 0), default=None)
    if not cut:
        return [one]
    kind, name = item[:cut], item[cut + 1:]
    lines = [f"{indent}{kind}"]
    inside = head_cut(kind) if len(lines[0]) > width else None
    if inside:
        lines = [f"{indent}{kind[:inside]}", f"{indent}    {kind[inside:]}"]
    return lines + [f"{indent}    {name}{suffix}"]


def fold(text, indent=""):
    """A statement or declaration written as one line, broken at its outermost
    call when it does not fit."""
    return "\n".join(item_lines(text, indent, "", named=False))


def head_cut(head):
    """Where a head too long for its line breaks: inside its last template
    argument list, else after its last `::`."""
    d = depths(head)
    opens = [k + 1 for k, c in enumerate(head)
             if c == "<" and d[k] is not None and k and (head[k - 1].isalnum() or head[k - 1] == "_")]
    if opens:
        return opens[-1]
    k = head.rfind("::")
    return k + 2 if k > 0 and d[k] is not None else None


def trailing(tail):
    """A tail `) const -> R {` split before its trailing return type, else
    (tail, None)."""
    d = depths(tail)
    k = tail.find(" -> ")
    if k < 0 or d[k] != 0:
        return tail, None
    return tail[:k], tail[k + 1:]


def spread(head, items, tail, indent="", ret=None):
    """`ret head ITEM, ITEM... tail` on one line when it fits the column limit,
    else one item a line, four columns in (a continuation line), each item
    broken in turn when it does not fit. A trailing return type in `tail`
    goes on a continuation line of its own first, and again after the items
    when their last line does not fit; the return type `ret` of a declaration
    goes on a line of its own above the declarator when the head does not fit
    beside it (or the declaration has no list to break); a head that does not
    fit on its own breaks inside its template arguments or after a `::`."""
    lead = f"{ret} " if ret else ""
    one = f"{indent}{lead}{head}{', '.join(items)}{tail}"
    if fits(one):
        return one
    back, arrow = trailing(tail)
    if arrow and fits(f"{indent}{lead}{head}{', '.join(items)}{back}"):
        return f"{indent}{lead}{head}{', '.join(items)}{back}\n{indent}    {arrow}"
    if ret and (not items or not fits(f"{indent}{lead}{head}")):
        return f"{indent}{ret}\n" + spread(head, items, tail, indent)
    if not items:
        return fold(f"{head}{tail}", indent)
    if not fits(f"{indent}{head}"):
        cut = head_cut(head)
        if cut:
            return f"{indent}{head[:cut]}\n" + spread(head[cut:], items, tail, indent + "    ")
    inner = indent + "    "
    lines = [f"{indent}{lead}{head}"]
    for it in items[:-1]:
        lines += item_lines(it, inner, ",")
    if arrow and not fits(f"{inner}{items[-1]}{tail}"):
        last = item_lines(items[-1], inner, back) + [f"{inner}{arrow}"]
    else:
        last = item_lines(items[-1], inner, tail)
    return "\n".join(lines + last)


def comment(text, indent=""):
    """A `//` comment of `text`, its words wrapped at the column limit."""
    lines = textwrap.wrap(text, LINE - len(indent) - 3, break_long_words=False,
                          break_on_hyphens=False)
    return "\n".join(f"{indent}// {line}" for line in lines)


def declared(left, right, indent="", joiner=" "):
    """A declaration `left right` (a type and a name, or a name and its
    initial value after ` = `): on one line when it fits, else `right` on a
    continuation line."""
    one = f"{indent}{left}{joiner}{right}"
    if fits(one):
        return one
    return f"{indent}{left}{joiner.rstrip()}\n{indent}    {right}"


def initialized(head, inits, tail, indent=""):
    """A constructor's head (laid out already) and its initializer list: on
    one line when both fit, else the list below the head, one initializer a
    line, each led by its separator as the formatter leads them."""
    one = f"{head} : {', '.join(inits)}{tail}"
    if fits(one):
        return one
    lead = indent + "    "
    return f"{head}\n{lead}: " + f"\n{lead}, ".join(inits) + tail


def class_head(name, bases):
    """`class NAME : BASES {`, the bases one a line aligned after the colon
    when they do not fit, and the colon on a continuation line when they do
    not fit that way either."""
    first = f"class {name} : "
    one = f"{first}{', '.join(bases)} {{"
    if fits(one):
        return one
    aligned = first + f",\n{' ' * len(first)}".join(bases) + " {"
    if all(fits(x) for x in aligned.split("\n")):
        return aligned
    return f"class {name}\n    : " + ",\n      ".join(bases) + " {"


def macro(name, items):
    """A #define of a comma-separated list, continued one item a line when long."""
    one = f"#define {name} {', '.join(items)}".rstrip()
    if fits(one) or not items:
        return one
    lines = [f"#define {name}"]
    for k, it in enumerate(items):
        lines += item_lines(it, "   ", "," if k < len(items) - 1 else "", LINE - 2)
    return " \\\n".join(lines)


def braced(items, indent, tail=""):
    """A braced list followed by `tail`: on one line when short, else one item
    a line, each aligned after the brace at `indent`."""
    one = "{" + ", ".join(items) + "}" + tail
    if len(indent) + len(one) <= LINE or not items:
        return one
    lines = []
    for k, it in enumerate(items):
        last = k == len(items) - 1
        lines += item_lines(it, indent + " ", "}" + tail if last else ",")
    lines[0] = indent + "{" + lines[0][len(indent) + 1:]
    return "\n".join(lines)[len(indent):]


def params(inputs):
    return [f"{i.type.param()} {i.name}" for i in inputs]


def args(inputs, prefix=""):
    return [f"{prefix}{i.name}" for i in inputs]


def struct_decl(name, inputs, indent=""):
    """An input struct: one member per input in order, each in its stored
    form and empty (null, zero, default) until set; and its twin for calls
    that fill it by name, whose members are unset until given."""
    out = [f"{indent}struct {name} {{"]
    out += [declared(i.type.storage(), f"{i.name}{{}};", f"{indent}   ") for i in inputs]
    out.append(f"{indent}}};")
    out.append(f"{indent}// What a call gives of {name}; the rest is filled by name.")
    out.append(f"{indent}struct {given_name(name)} {{")
    for i in inputs:
        one = f"{indent}   Orv::Slot::Given<{i.type.storage()}> {i.name}{{}};"
        two = f"{indent}   Orv::Slot::Given<{i.type.storage()}>"
        if len(one) <= LINE:
            out.append(one)
        elif len(two) <= LINE:
            out += [two, f"{indent}       {i.name}{{}};"]
        else:
            out += [f"{indent}   Orv::Slot::Given<", f"{indent}       {i.type.storage()}>",
                    f"{indent}       {i.name}{{}};"]
    out.append(f"{indent}}};")
    return "\n".join(out)


def given_name(struct):
    """The twin of an input struct: NameInputs gives NameGiven."""
    return (struct[:-len("Inputs")] if struct.endswith("Inputs") else struct) + "Given"


def upper_first(name):
    return name[:1].upper() + name[1:]


# The rows whose accessor NAME() an input of the same name is filled from.
ACCESSOR_KINDS = ("input", "sm", "object", "entity", "named", "ref", "watched", "value", "alias")


def accessor_names(b):
    """The accessors of class block `b` that fill inputs by name: its rows
    that read as NAME(), and those its `accessor` lines name."""
    return {r.name for r in b.rows if r.kind in ACCESSOR_KINDS} | {n for _, n, _ in b.accessors}


def param_name(cls, taken):
    """The parameter naming an owner of class `cls` in a filled creator."""
    name = lower_first(cls)
    while name in KEYWORDS or name in taken or name in ("given", "paths"):
        name += "_"
    return name


def qualified_cls(t, ns):
    """The class of a pointer type, qualified by `ns` when the table left it
    unqualified."""
    cls = t.cxx
    return f"{ns}::{cls}" if "::" not in cls and ns else cls


def match_lambda(held, inputs):
    """Body of the creator's comparison: every input, in order."""
    if not inputs:
        return f"[]({held}&) {{ return true; }}"
    lines = [f"[&]({held}& h) {{", "         bool same = true;"]
    for i in inputs:
        if i.refresh:
            setter = i.via or f"{i.name}Is"
            lines.append(f"         h.{setter}({i.name});")
            continue
        acc = i.via or i.name
        if i.reactor:
            fn, held_side = "Orv::Slot::sameWatched", f"Orv::Slot::watchedBy(h.{i.reactor}())"
        elif i.type.pointer:
            fn, held_side = f"Orv::Slot::samePtr<const {i.type.cxx}>", f"h.{acc}()"
        else:
            fn, held_side = "Orv::Slot::sameValue", f"h.{acc}()"
        given = i.type.raw_expr(i.name) if i.type.pointer else i.name
        lines.append(spread(f"if (!{fn}(", [held_side, given], ")) {", "         "))
        lines.append("            same = false;")
        lines.append("         }")
    lines.append("         return same;")
    lines.append("      }")
    return "\n".join(lines)


class Emitter:
    def __init__(self, table, stem):
        self.t = table
        self.stem = stem

    # -- class blocks ---------------------------------------------------

    def slot_sig(self, b, r):
        """(return type, name, parameters) of a slot's creator or setter."""
        held = r.type.cxx if r.type else None
        if r.kind in ("sm", "object"):
            return f"Velto::Ptr<{held}>", f"{r.name}Is", params(r.inputs)
        if r.kind == "entity":
            return f"Velto::Ptr<{held}>", f"{r.name}Is", []
        if r.kind == "named":
            return f"Velto::Ptr<{held}>", f"{r.name}Is", ["const Velto::String& name"]
        if r.kind in ("ref", "watched"):
            return "void", f"{r.name}Is", [f"const {r.type.storage()}& p"]
        return None

    def target(self, b, r):
        return b.row(r.target) if r.kind == "alias" else r

    def slot_struct(self, b, r, outside=False):
        """The input struct of an sm or object slot, None without inputs: the
        borrowed class's own, else one nested in the owner named after the
        slot (qualified by the owner when used `outside` its scope)."""
        if r.kind not in ("sm", "object") or not r.inputs:
            return None
        if r.inputs_struct:
            return r.inputs_struct
        name = f"{upper_first(r.name)}Inputs"
        return f"{b.last}::{name}" if outside else name

    def class_inputs(self, b):
        return [r for r in b.rows if r.kind == "input"]

    def class_struct(self, b):
        return f"{b.qname}Inputs" if self.class_inputs(b) else None

    def members(self, b):
        C = b.last
        out = []
        w = out.append
        w(comment(f"Generated by tools/declgen.py from {os.path.basename(self.t.path)}: the members "
                  f"of {b.qname}, included inside its class body. Do not edit."))
        w("public:")
        tag = b.tag
        inputs = self.class_inputs(b)
        w(macro(f"ORV_INPUT_PARAMS_{tag}", params(inputs)))
        w(macro(f"ORV_INPUT_ARGS_{tag}", args(inputs)))
        w(macro(f"ORV_INPUT_INITS_{tag}", [f"{r.name}_({r.name})" for r in inputs]))
        w(f"   static constexpr Orv::AttrId orvAttrFirst = {int(b.options.get('ids', '1'))};")
        w(f"   static constexpr std::size_t orvAttrCount = {len(b.rows)};")
        w(spread("orvAttr(", ["Orv::AttrId id"], ");", "   ",
                 ret=f"static const Orv::AttrRecord<{C}>&"))
        w(spread("orvAttrNamed(", ["std::string_view name"], ") noexcept;", "   ",
                 ret=f"static const Orv::AttrRecord<{C}>*"))
        w("   Orv::AttrValue orvAttrRead(Orv::AttrId id) const;")
        w("   Orv::AttrValue orvAttrCreate(Orv::AttrId id, const Orv::AttrArg& arg = {});")
        w("   Orv::AttrValue orvAttrDel(Orv::AttrId id);")
        w("   void orvNotificationWalk(bool on);")
        w("   void orvSubscribeInputs();")
        w("   void orvTeardown();")
        if "creator" in b.flags:
            w(spread(f"{C}Is(", params(inputs), ");", "   ", ret=f"static Velto::Ptr<{C}>"))
            if inputs:
                w(spread(f"{C}Is(", [f"const {self.class_struct(b)}& in"], ");", "   ",
                         ret=f"static Velto::Ptr<{C}>"))
        if "activation" in b.flags:
            w("   void hasNotificationActiveIs(bool on) override;")
        if "zombie" in b.flags:
            w("   virtual void orvDoZombieReactors(bool mark);")
        if "destructor" in b.flags:
            w(f"   ~{C}() override;")
        for r in b.rows:
            w(f"   // {r.id} {r.name} ({r.kind})")
            self.member_decls(b, r, w)
        w("private:")
        for r in b.rows:
            self.storage(b, r, w)
        return "\n".join(out) + "\n"

    def accessor_decls(self, name, t, w):
        w(spread(f"{name}() const;", [], "", "   ", ret=t.const_get()))
        if t.mut_get():
            w(spread(f"{name}();", [], "", "   ", ret=t.mut_get()))
        w(spread(f"orv{name}Const() const;", [], "", "   ", ret=t.const_get()))

    def member_decls(self, b, r, w):
        k = r.kind
        if k == "input":
            self.accessor_decls(r.name, r.type, w)
        elif k in SLOT_KINDS or k == "alias":
            t = self.target(b, r)
            if r is t and self.slot_struct(b, r) and not r.inputs_struct:
                w(struct_decl(self.slot_struct(b, r), r.inputs, "   "))
            elif r is t and r.inputs_struct:
                # The borrowed struct under the slot's own name too.
                one = f"   using {upper_first(r.name)}Inputs = {r.inputs_struct};"
                w(one if len(one) <= LINE else
                  f"   using {upper_first(r.name)}Inputs =\n       {r.inputs_struct};")
            if r is t and any(i.path for i in r.inputs):
                w(self.paths_decl(b, r))
            self.accessor_decls(r.name, t.type, w)
            ret, fn, ps = self.slot_sig(b, t)
            fn = f"{r.name}Is"
            noexc = " noexcept" if k == "ref" and not r.dispatch and not r.hand else ""
            w(spread(f"{fn}(", ps, f"){noexc};", "   ", ret=ret))
            if self.slot_struct(b, t):
                w(spread(f"{fn}(", [f"const {self.slot_struct(b, t)}& in"], ");", "   ", ret=ret))
            w(spread(f"{r.name}Del();", [], "", "   ", ret=t.type.mut_get() or t.type.const_get()))
            if r.hand_del:
                w(spread(f"orv{r.name}Del();", [], "", "   ",
                         ret=t.type.mut_get() or t.type.const_get()))
            if r.hand:
                w(spread(f"orv{r.name}Is(", ps, ");", "   ", ret=ret if ret != "void" else "bool"))
        elif k == "value":
            self.accessor_decls(r.name, r.type, w)
            w(spread(f"void {r.name}Is(", [f"{r.type.param()} v"], ");", "   "))
            if r.inc:
                w(spread(f"{r.name}Inc(", [f"{r.type.cxx} by"], ");", "   ", ret=r.type.cxx))
        elif k == "op":
            w(fold(f"{r.decl or f'void {r.name}()'};", "   "))
        elif k == "map":
            key = [f"const {r.key.storage()}& key"]
            w(spread(f"{r.name}(", key, ") const;", "   ", ret=f"Velto::Ptr<const {r.watcher}>"))
            w(spread(f"{r.name}(", key, ");", "   ", ret=f"Velto::Ptr<{r.watcher}>"))
            w(spread(f"orv{r.name}Const(", key, ") const;", "   ",
                     ret=f"Velto::Ptr<const {r.watcher}>"))
        if r.dispatch:
            w(spread(f"void {r.dispatch.func}(", ["Orv::AttrId id", "const Velto::AttrKey& key"],
                     ") noexcept;", "   "))

    def storage(self, b, r, w):
        k = r.kind
        C = b.last
        if k in ("input",):
            w(declared(r.type.storage(), f"{r.name}_{{}};", "   "))
        elif k in ("sm", "object", "entity", "named", "ref", "watched"):
            kind = {"sm": "sm", "ref": "ref", "watched": "ref"}.get(k, "object")
            held = r.type.cxx if r.type.mode == "ptr" else f"const {r.type.cxx}"
            w(spread("Orv::Slot::Holder<", [held, f"Orv::Slot::Kind::{kind}"], f"> {r.name}_;", "   "))
        elif k == "value":
            init = r.init if r.init is not None else ""
            w(declared(r.type.storage(), f"{r.name}_{{{init}}};", "   "))
        elif k == "map":
            w(spread("Orv::Slot::WatcherMap<", [r.key.storage(), r.watcher], f"> {r.name}_;", "   "))
        if r.dispatch:
            w(spread(f"Orv::Slot::Subscription<{C}> orv{r.name}Subscription_{{",
                     ["this", f"&{C}::{r.dispatch.func}"], "};", "   "))

    def held_ptr(self, r):
        """Expression of the plain pointer a member holds (for subscriptions)."""
        return f"{r.name}_.ptr()"

    def part_rows(self, b, part):
        """The rows whose members part `part` (0-based) defines."""
        parts = self.t.parts
        if parts == 1:
            return b.rows
        # The first source carries the reflection and the walks; the other
        # sources share the rows.
        if part == 0:
            return []
        n, k = len(b.rows), parts - 1
        lo, hi = (part - 1) * n // k, part * n // k
        return b.rows[lo:hi]

    def part_fills(self, b, part):
        """The filled creators part `part` defines: those of its rows, and on
        the first part those of the objects the class builds."""
        rows = self.part_rows(b, part)
        return [f for f in self.fills(b)
                if (f["row"] in rows if f["row"] is not None else part == 0)]

    def fill_defs(self, b, part, w):
        fills = self.part_fills(b, part)
        if not fills:
            return
        w("namespace ByName {")
        w("")
        w("using Orv::Slot::filled;")
        w("")
        for f in fills:
            self.fill_def(f, w)
            w("")
        w("} // namespace ByName")
        w("")

    def class_source(self, b, part=0):
        C = b.last
        out = []
        w = out.append
        # accessors and creators
        for r in self.part_rows(b, part):
            self.member_defs(b, r, w)
        self.fill_defs(b, part, w)
        if part != 0:
            self.record_fn_defs(b, self.part_rows(b, part), w)
            return "\n".join(out) + "\n"
        # reflection
        self.reflection(b, w)
        # walks
        w(f"void {C}::orvNotificationWalk(bool on) {{")
        for r in b.rows:
            if r.dispatch:
                w(fold(f"orv{r.name}Subscription_.activeIs(on, {self.held_ptr(r)});", "   "))
            if r.kind == "map":
                w(f"   {r.name}_.activeIs(on);")
            if r.kind == "sm":
                w(f"   if ({r.name}_) {{")
                w(f"      {r.name}_.ptr()->hasNotificationActiveIs(on);")
                w("   }")
        w("   (void)on;")
        w("}")
        w("")
        w(f"void {C}::orvSubscribeInputs() {{")
        for r in b.rows:
            if r.kind == "input" and r.dispatch:
                w(fold(f"orv{r.name}Subscription_.subscribe({self.held_ptr(r)});", "   "))
        w("}")
        w("")
        w(f"void {C}::orvTeardown() {{")
        for r in b.rows:
            if r.dispatch and r.kind not in INSTANTIATING:
                w(f"   orv{r.name}Subscription_.unsubscribe();")
            if r.kind == "map":
                w(f"   {r.name}_.ownerIs<{C}>(nullptr);")
        for r in b.rows:
            if r.kind in INSTANTIATING:
                w(f"   (void){r.name}Del();")
        w("}")
        w("")
        in_rows = self.class_inputs(b)
        if "creator" in b.flags:
            w(spread(f"{C}::{C}Is(", params(in_rows), ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"Velto::Ptr<{C}> p(new {C}(", args(in_rows), "));", "   "))
            w("   p->hasNotificationActiveIs(true);")
            w("   return p;")
            w("}")
            if in_rows:
                w(spread(f"{C}::{C}Is(", [f"const {self.class_struct(b)}& in"], ") {",
                         ret=f"Velto::Ptr<{C}>"))
                w(spread(f"return {C}Is(", args(in_rows, "in."), ");", "   "))
                w("}")
            w("")
        if "activation" in b.flags:
            base = b.options.get("base", "Orv::PtrInterface")
            w(f"void {C}::hasNotificationActiveIs(bool on) {{")
            w("   if (hasNotificationActive() == on) {")
            w("      return;")
            w("   }")
            w(f"   {base}::hasNotificationActiveIs(on);")
            w("   orvNotificationWalk(on);")
            w("}")
            w("")
        if "zombie" in b.flags:
            w(f"void {C}::orvDoZombieReactors(bool mark) {{")
            w("   if (markedForDeletion() == mark) {")
            w("      return;")
            w("   }")
            for r in b.rows:
                if r.kind == "map":
                    w(f"   {r.name}_.zombieIs(mark);")
            w("   markedForDeletionIs(mark);")
            w("}")
            w("")
        if "destructor" in b.flags:
            w(f"{C}::~{C}() {{")
            w("   hasNotificationActiveIs(false);")
            w("   orvDoZombieReactors(true);" if "zombie" in b.flags else "   markedForDeletionIs(true);")
            w("   orvTeardown();")
            w("}")
            w("")
        return "\n".join(out) + "\n"

    def accessor_defs(self, C, name, t, expr, w):
        cg, mg = t.const_get(), t.mut_get()
        w(spread(f"auto {C}::{name}() const", [], f" -> {cg} {{"))
        w(f"   return {expr};")
        w("}")
        if mg:
            w(spread(f"auto {C}::{name}()", [], f" -> {mg} {{"))
            w(f"   return {expr};")
            w("}")
        w(spread(f"auto {C}::orv{name}Const() const", [], f" -> {cg} {{"))
        w(f"   return {expr};")
        w("}")

    def sub_follow(self, r):
        return f"orv{r.name}Subscription_.follow({r.name}_.ptr());" if r.dispatch else ""

    @staticmethod
    def make_lambda(fn, items, tail):
        """The slot's builder, an argument of the slot's creator followed by
        `tail`: a lambda returning fn(items...), its call spread over lines
        when long."""
        return Emitter.function("[&]", [f"return {fn}({', '.join(items)});"], "      ", tail)

    def struct_overload_def(self, C, fn, struct, ret, forward, inputs, w):
        """The creator taking an input struct: forwards every member in order."""
        w(spread(f"auto {C}::{fn}(", [f"const {struct}& in"], f") -> {ret} {{"))
        w(spread(f"return {forward}(", args(inputs, "in."), ");", "   "))
        w("}")

    def member_defs(self, b, r, w):
        C = b.last
        k = r.kind
        if k == "input":
            self.accessor_defs(C, r.name, r.type, f"{r.name}_", w)
        elif k in SLOT_KINDS:
            self.accessor_defs(C, r.name, r.type, f"{r.name}_.get()", w)
            ret, _, ps = self.slot_sig(b, r)
            fn = f"orv{r.name}Is" if r.hand else f"{r.name}Is"
            held = r.type.cxx
            if k in INSTANTIATING:
                stored = []
                if r.dispatch:
                    stored.append(self.sub_follow(r))
                if r.hook:
                    stored.append(f"{r.hook}();")
                tail = "," if stored else ");"
                if k in ("sm", "object"):
                    match = f"      {match_lambda(held, r.inputs)},"
                    if k == "sm":
                        maker = r.make or f"{held}::{held.rpartition('::')[2]}Is"
                    else:
                        maker = r.make or f"Orv::Slot::construct<{held}>"
                    make = self.make_lambda(maker, args(r.inputs), tail)
                elif k == "entity":
                    match = self.function(f"[]({held}&)", ["return true;"], "      ", ",")
                    make = self.function("[]", [f"return Orv::Slot::construct<{held}>();"], "      ",
                                         tail)
                else:
                    acc = r.via or "name"
                    match = self.function(f"[&]({held}& h)",
                                          [f"return Orv::Slot::sameValue(h.{acc}(), name);"],
                                          "      ", ",")
                    make = self.make_lambda(f"Orv::Slot::construct<{held}>", ["name"], tail)
                w(spread(f"auto {C}::{fn}(", ps, f") -> {ret} {{"))
                w(f"   return {r.name}_.is(")
                w(match)
                w(make)
                if stored:
                    w(self.function("[&]", stored, "      ", ");"))
                w("}")
                struct = self.slot_struct(b, r)
                if struct:
                    self.struct_overload_def(C, f"{r.name}Is", struct, ret, f"{r.name}Is", r.inputs, w)
                emptied = []
                if r.dispatch:
                    emptied.append(f"orv{r.name}Subscription_.unsubscribe();")
                if r.hook:
                    emptied.append(f"{r.hook}();")
                w(spread(f"auto {C}::{del_name(r)}()", [], f" -> Velto::Ptr<{held}> {{"))
                if emptied:
                    w(fold(f"return {r.name}_.del([&] {{ {' '.join(emptied)} }});", "   "))
                else:
                    w(f"   return {r.name}_.del();")
                w("}")
            else:
                st = r.type.storage()
                if r.hand:
                    w(spread(f"bool {C}::{fn}(", [f"const {st}& p"], ") {"))
                else:
                    noexc = "" if r.dispatch else " noexcept"
                    w(spread(f"void {C}::{fn}(", [f"const {st}& p"], f"){noexc} {{"))
                if r.dispatch:
                    w(f"   if (p == {r.name}_.get()) {{")
                    w("      return false;" if r.hand else "      return;")
                    w("   }")
                    w(f"   orv{r.name}Subscription_.unsubscribe();")
                    w(f"   {r.name}_.set(p);")
                    w(f"   orv{r.name}Subscription_.subscribe(p.ptr());")
                else:
                    if r.hand:
                        w(f"   if (p == {r.name}_.get()) {{")
                        w("      return false;")
                        w("   }")
                    w(f"   {r.name}_.set(p);")
                if r.hand:
                    w("   return true;")
                w("}")
                w(spread(f"auto {C}::{del_name(r)}()", [], f" -> {st} {{"))
                if r.dispatch:
                    w(fold(f"return {r.name}_.del([&] {{ orv{r.name}Subscription_.unsubscribe(); }});",
                           "   "))
                else:
                    w(f"   return {r.name}_.del();")
                w("}")
        elif k == "alias":
            t = self.target(b, r)
            self.accessor_defs(C, r.name, t.type, f"{t.name}()", w)
            ret, _, ps = self.slot_sig(b, t)
            if t.kind in ("sm", "object"):
                fwd = args(t.inputs)
            elif t.kind == "named":
                fwd = ["name"]
            elif t.kind == "entity":
                fwd = []
            else:
                fwd = ["p"]
            w(spread(f"auto {C}::{r.name}Is(", ps, f") -> {ret} {{"))
            w(spread(f"{'return ' if ret != 'void' else ''}{t.name}Is(", fwd, ");", "   "))
            w("}")
            struct = self.slot_struct(b, t)
            if struct:
                w(spread(f"auto {C}::{r.name}Is(", [f"const {struct}& in"], f") -> {ret} {{"))
                w(f"   return {t.name}Is(in);")
                w("}")
            w(spread(f"auto {C}::{r.name}Del()", [], f" -> {t.type.mut_get() or t.type.const_get()} {{"))
            w(f"   return {t.name}Del();")
            w("}")
        elif k == "value":
            self.accessor_defs(C, r.name, r.type, f"{r.name}_", w)
            w(spread(f"void {C}::{r.name}Is(", [f"{r.type.param()} v"], ") {"))
            w(f"   {r.name}_ = v;")
            w("}")
            if r.inc:
                w(spread(f"auto {C}::{r.name}Inc(", [f"{r.type.cxx} by"], f") -> {r.type.cxx} {{"))
                w(f"   {r.name}_ = static_cast<{r.type.cxx}>({r.name}_ + by);")
                w(f"   return {r.name}_;")
                w("}")
        elif k == "map":
            ks = r.key.storage()
            for ret, name, cst in ((f"Velto::Ptr<const {r.watcher}>", r.name, " const"),
                                   (f"Velto::Ptr<{r.watcher}>", r.name, ""),
                                   (f"Velto::Ptr<const {r.watcher}>", f"orv{r.name}Const", " const")):
                w(spread(f"auto {C}::{name}(", [f"const {ks}& key"], f"){cst} -> {ret} {{"))
                w(f"   return {r.name}_.find(key);")
                w("}")
        if r.dispatch:
            d = r.dispatch
            w(spread(f"void {C}::{d.func}(", ["Orv::AttrId id", "const Velto::AttrKey& key"],
                     ") noexcept {"))
            cond = " && ".join(f"id != {i}" for i in d.ids)
            w(f"   if (({cond}) || markedForDeletion()) {{")
            w("      return;")
            w("   }")
            call = {"none": f"{d.handler}()", "key": f"{d.handler}(key)", "both": f"{d.handler}(id, key)"}[d.pass_]
            if d.pass_ == "none":
                w("   (void)key;")
            w(f"   {call};")
            w("}")
        if k != "op":
            w("")

    def record_fns(self, b, r):
        """(read, create, del) of a row's reflection record: each None or a
        (parameters, statements) pair."""
        C = b.last
        t = self.target(b, r)
        read = create = dele = None
        if r.kind in ("input", "value") or r.kind in SLOT_KINDS or r.kind == "alias":
            read = (f"const {C}& o", [f"return Orv::attrValueOf(o.{r.name}());"])
        if r.kind in SLOT_KINDS or r.kind == "alias":
            tk = t.kind
            if tk in ("sm", "object"):
                struct = self.slot_struct(b, t, outside=True)
                empty = f"{struct}{{}}" if struct else ""
                create = (f"{C}& o, const Orv::AttrArg&",
                          [f"return Orv::attrValueOf(o.{r.name}Is({empty}));"])
            elif tk == "entity":
                create = (f"{C}& o, const Orv::AttrArg&", [f"return Orv::attrValueOf(o.{r.name}Is());"])
            elif tk == "named":
                create = (f"{C}& o, const Orv::AttrArg& a",
                          [f"return Orv::attrValueOf(o.{r.name}Is(a.name));"])
            else:
                cast = t.type.cxx if t.type.mode == "ptr" else f"const {t.type.cxx}"
                create = (f"{C}& o, const Orv::AttrArg& a",
                          [f"o.{r.name}Is(Velto::ptr_dynamic_cast<{cast}>(a.object));",
                           f"return Orv::attrValueOf(o.{r.name}());"])
            dele = (f"{C}& o", [f"return Orv::attrValueOf(o.{r.name}Del());"])
        if r.kind == "op" and r.decl is None:
            create = (f"{C}& o, const Orv::AttrArg&", [f"o.{r.name}();", "return std::monostate{};"])
        return read, create, dele

    FN_NAMES = ("orvRead_", "orvCreate_", "orvDel_")

    @staticmethod
    def function(head, body, indent, tail=""):
        """`head { body }` followed by `tail`: on one line when it fits, else
        the body's statements one a line, each broken in turn."""
        one = f"{indent}{head} {{ {' '.join(body)} }}{tail}"
        if fits(one):
            return one
        return "\n".join([fold(f"{head} {{", indent)] + [fold(s, f"{indent}   ") for s in body]
                         + [f"{indent}}}{tail}"])

    def record_fn_defs(self, b, rows, w, declare_only=False):
        """Named record functions of `rows`, for records whose table lies in
        another source."""
        w(f"namespace orvAttrs_{b.last} {{")
        for r in rows:
            for prefix, fn in zip(self.FN_NAMES, self.record_fns(b, r)):
                if fn is None:
                    continue
                ps, body = fn
                if declare_only:
                    w(fold(f"Orv::AttrValue {prefix}{r.name}({ps});"))
                else:
                    w(self.function(f"Orv::AttrValue {prefix}{r.name}({ps})", body, ""))
        w(f"}} // namespace orvAttrs_{b.last}")
        w("")

    def reflection(self, b, w):
        C = b.last
        named = self.t.parts > 1
        if named:
            self.record_fn_defs(b, b.rows, w, declare_only=True)
        w(f"namespace {{")
        w(declared(f"const Orv::AttrRecord<{C}>", f"orvRecords_{b.tag}[] = {{"))
        for r in b.rows:
            rk = REFLECT_KIND[r.kind]
            w(f"   {{{r.id}, \"{r.name}\", Orv::AttrKind::{rk},")
            fns = zip(self.FN_NAMES, self.record_fns(b, r), (",", ",", "},"))
            for prefix, fn, tail in fns:
                if fn is None:
                    w(f"    nullptr{tail}")
                elif named:
                    w(f"    &orvAttrs_{C}::{prefix}{r.name}{tail}")
                else:
                    w(self.function(f"[]({fn[0]}) -> Orv::AttrValue", fn[1], "    ", tail))
        if not b.rows:
            w("   {0, \"\", Orv::AttrKind::op, nullptr, nullptr, nullptr},")
        w("};")
        w("} // namespace")
        w("")
        w(spread(f"{C}::orvAttr(", ["Orv::AttrId id"], ") {", ret=f"const Orv::AttrRecord<{C}>&"))
        w(spread("return Orv::attrRecord(",
                 [f"orvRecords_{b.tag}", "orvAttrFirst", "orvAttrCount", "id", f"\"{b.qname}\""],
                 ");", "   "))
        w("}")
        w(spread(f"{C}::orvAttrNamed(", ["std::string_view name"], ") noexcept {",
                 ret=f"const Orv::AttrRecord<{C}>*"))
        w("   for (std::size_t i = 0; i < orvAttrCount; ++i) {")
        w(f"      if (name == orvRecords_{b.tag}[i].name) {{")
        w(f"         return &orvRecords_{b.tag}[i];")
        w("      }")
        w("   }")
        w("   return nullptr;")
        w("}")
        w(spread(f"{C}::orvAttrRead(", ["Orv::AttrId id"], ") const {", ret="Orv::AttrValue"))
        w("   const auto& r = orvAttr(id);")
        w("   return r.read ? r.read(*this) : Orv::AttrValue{};")
        w("}")
        w(spread(f"{C}::orvAttrCreate(", ["Orv::AttrId id", "const Orv::AttrArg& arg"], ") {",
                 ret="Orv::AttrValue"))
        w("   const auto& r = orvAttr(id);")
        w("   return r.create ? r.create(*this, arg) : Orv::AttrValue{};")
        w("}")
        w(spread(f"{C}::orvAttrDel(", ["Orv::AttrId id"], ") {", ret="Orv::AttrValue"))
        w("   const auto& r = orvAttr(id);")
        w("   return r.del ? r.del(*this) : Orv::AttrValue{};")
        w("}")
        w("")

    # -- filled by name ---------------------------------------------------

    def paths_decl(self, b, r):
        """Where a slot's inputs at a path are found, nested in the owner: the
        state database, the root path of the rooted ones and the shared
        tables, which the owner makes at `sharedPaths` in that order."""
        shared = [i for i in r.inputs if i.path and i.path[1] == "shared"]
        rooted = any(i.path and i.path[1] == "rooted" for i in r.inputs)
        out = [f"   // Where {r.name}'s inputs at a path are found.",
               f"   struct {upper_first(r.name)}Paths {{"]
        if shared:
            out.append(f"      static constexpr const char* sharedPaths[{len(shared)}] = {{")
            out += [f"          \"{i.path[0]}\"," for i in shared]
            out.append("      };")
        out.append("      Velto::Ptr<Cordb::EntityManager> em;")
        if rooted:
            out.append("      Velto::String root;")
        if shared:
            out.append(f"      std::span<const {shared[0].type.storage()}, {len(shared)}> "
                       "sharedTables;")
        out.append("   };")
        return "\n".join(out)

    def fills(self, b):
        """The creators of class block `b` filled by name, each a dict: its
        own slots with inputs, the slots of the objects it holds (fill=) and
        the objects it builds, in table order."""
        out = []
        if b.kind != "class":
            return out
        me = (b, param_name(b.last, ()))
        for r in b.rows:
            if r.kind in ("sm", "object") and r.inputs:
                out.append(dict(name=r.name, row=r, inputs=self.qualified_inputs(r.inputs, b.ns),
                                owners=[me], struct=self.qualified_struct(b, r),
                                held=qualified_cls(r.type, b.ns),
                                paths=f"{b.last}::{upper_first(r.name)}Paths"
                                if any(i.path for i in r.inputs) else None,
                                what=f"{b.last}::{r.name}"))
            hb = r.fill_block
            if hb is None:
                continue
            holder = (hb, param_name(hb.last, (me[1],)))
            for hr in hb.rows:
                if hr.kind in ("sm", "object") and hr.inputs:
                    out.append(dict(name=hr.name, row=r,
                                    inputs=self.qualified_inputs(hr.inputs, hb.ns),
                                    owners=[holder, me], struct=self.qualified_struct(hb, hr),
                                    held=qualified_cls(hr.type, hb.ns), paths=None,
                                    what=f"{hb.last}::{hr.name} in {b.last}::{r.name}"))
        for x in b.builds:
            out.append(dict(name=x.name, row=None, inputs=self.qualified_inputs(x.inputs, ""),
                            owners=[me], struct=x.struct, held=None, paths=None,
                            what=f"{x.qname}, built by {b.last}"))
        for f in out:
            f["given"] = given_name(f["struct"])
        return out

    @staticmethod
    def qualified_inputs(inputs, ns):
        """The inputs with the class names the table left unqualified
        qualified by its namespace, for code outside it."""
        out = []
        for i in inputs:
            t = i.type
            if t.cls and "::" not in t.cls and ns:
                form = "" if t.mode == "ptr" else f"{t.mode}:"
                t = Type(f"{form}{ns}::{t.cls}", i.line)
            out.append(i.copy(i.line, t))
        return out

    def qualified_struct(self, b, r):
        return r.inputs_struct or f"{b.qname}::{upper_first(r.name)}Inputs"

    def fill_source(self, f, i):
        """The expression an input is filled from when the call leaves it:
        the first owner's accessor of its name, the entity at its path, or
        nothing (None)."""
        if i.nofill:
            return None
        if i.path:
            text, how = i.path
            cls = i.type.cxx
            if how == "shared":
                shared = [x for x in f["inputs"] if x.path and x.path[1] == "shared"]
                return f"paths.sharedTables[{shared.index(i)}]"
            at = f"\"{text}\"" if how == "path" else f"Velto::String(paths.root.str() + \"{text}\")"
            return f"paths.em->getEntity<{cls}>({at})"
        for blk, param in f["owners"]:
            if i.name in accessor_names(blk):
                return f"{param}.{i.name}()"
        return None

    def fill_note(self, f, i):
        """What fills an input the call leaves, for a reader of the header."""
        if i.nofill:
            return "given only (nofill)"
        if i.path:
            text, how = i.path
            if how == "shared":
                shared = [x for x in f["inputs"] if x.path and x.path[1] == "shared"]
                return f"paths.sharedTables[{shared.index(i)}], made at \"{text}\""
            return f"at \"{text}\"" + (" under paths.root" if how == "rooted" else "")
        for blk, _ in f["owners"]:
            if i.name in accessor_names(blk):
                return f"{blk.last}::{i.name}()"
        return None

    def fill_params(self, f, with_given):
        ps = [f"{blk.qname if blk is not self.owner_block(f) else blk.last}& {param}"
              for blk, param in f["owners"]]
        if f["paths"]:
            ps.append(f"const {f['paths']}& paths")
        if with_given:
            ps.append(f"const {f['given']}& given")
        return ps

    @staticmethod
    def owner_block(f):
        return f["owners"][-1][0]

    def fill_ret(self, f):
        return f"Velto::Ptr<{f['held']}>" if f["held"] else f["struct"]

    def fill_fn(self, f):
        return f"{f['name']}Is" if f["held"] else f["name"]

    def fill_decl(self, f):
        """The declarations of a filled creator, after a note of what fills
        each input the call leaves."""
        owners = ", else ".join(f"{blk.last}'s" for blk, _ in f["owners"])
        out = ["// " + x for x in textwrap.wrap(
            f"{f['what']}: an input given wins, a null too; each other one is {owners} "
            "accessor of its name, or its path:", LINE - 3)]
        notes = [(i.name, self.fill_note(f, i)) for i in f["inputs"]]
        width = max(len(n) for n, _ in notes)
        for n, note in notes:
            line = f"//   {n.ljust(width)}  {note or 'given only'}".rstrip()
            if len(line) <= LINE:
                out.append(line)
            else:
                # A long path goes under its input's name.
                out.append(f"//   {n}")
                out += ["//       " + x for x in textwrap.wrap(note, LINE - 9)]
        ret = self.fill_ret(f)
        for with_given in (False, True):
            out.append(spread(f"{ret} {self.fill_fn(f)}(", self.fill_params(f, with_given), ");"))
        return "\n".join(out)

    def fill_def(self, f, w):
        ret = self.fill_ret(f)

        def head(with_given):
            h = spread(f"auto {self.fill_fn(f)}(", self.fill_params(f, with_given), ")")
            return (f"{h} -> {ret} {{" if "\n" not in h and len(h) + len(ret) + 6 <= LINE
                    else f"{h}\n    -> {ret} {{")

        w(head(False))
        fwd = [p for _, p in f["owners"]] + (["paths"] if f["paths"] else []) + [f"{f['given']}{{}}"]
        w(spread(f"return {self.fill_fn(f)}(", fwd, ");", "   "))
        w("}")
        w(head(True))
        fields = []
        for i in f["inputs"]:
            src = self.fill_source(f, i)
            args_ = [f"given.{i.name}"] + ([src] if src else [])
            one = f"       .{i.name} = filled({', '.join(args_)}),"
            if len(one) <= LINE:
                fields.append(one)
            else:
                fields.append(spread(f".{i.name} = filled(", args_, "),", "       "))
        target = f["owners"][0][1]
        call = f"   return {target}.{f['name']}Is({f['struct']}{{"
        if not f["held"]:
            w(f"   return {f['struct']}{{")
        elif len(call) <= LINE:
            w(call)
        else:
            w(f"   return {target}.{f['name']}Is(")
            w(f"       {f['struct']}{{")
        out_fields = "\n".join(fields)
        w(out_fields)
        if not f["held"]:
            w("   };")
        else:
            w("   });" if len(call) <= LINE else "       });")
        w("}")

    def all_fills(self):
        return [f for b in self.t.blocks for f in self.fills(b)]

    def byname_header(self, header_name):
        cls = [b for b in self.t.blocks if b.kind == "class"][0]
        out = []
        w = out.append
        w(f"// Generated by tools/declgen.py from {os.path.basename(self.t.path)}: the creators of")
        w(f"// {cls.qname} with their inputs filled by name. Do not edit.")
        w("#pragma once")
        # The class header declares the nested structs; the twins of the
        # structs of other tables stay incomplete until a call gives one.
        heads = [cls.options["header"]] + [r.fill_block.options["header"] for r in cls.rows
                                           if r.fill_block is not None]
        for h in heads:
            w(f"#include \"{h}\"")
        w("")
        fwd = {}
        noforward = set(self.t.noforward)
        for t in self.fill_tables():
            noforward |= t.noforward

        def add(qname, kind="class"):
            ns, _, last = qname.lstrip(":").rpartition("::")
            if ns and qname not in noforward and qname.lstrip(":") not in noforward:
                fwd.setdefault(ns, set()).add(f"{kind} {last};")

        nested = {blk.qname for f in self.fills(cls) for blk, _ in f["owners"]}
        for f in self.fills(cls):
            if f["held"]:
                add(f["held"])
            for name in ([f["given"]] + ([] if f["held"] else [f["struct"]])):
                if name.rpartition("::")[0] not in nested:
                    add(name, "struct")
        for ns in sorted(fwd):
            decls = sorted(fwd[ns])
            one = f"namespace {ns} {{ {' '.join(decls)} }}"
            if len(one) <= LINE:
                w(one)
            else:
                w(f"namespace {ns} {{")
                out.extend(decls)
                w(f"}} // namespace {ns}")
        if fwd:
            w("")
        w(f"namespace {cls.ns}::ByName {{")
        w("")
        for f in self.fills(cls):
            w(self.fill_decl(f))
            w("")
        w(f"}} // namespace {cls.ns}::ByName")
        return "\n".join(out) + "\n"

    def fill_tables(self):
        """The tables whose inputs the fills of this table take."""
        out = []
        for b in self.t.blocks:
            for r in b.rows:
                for t in [r.inputs_table, r.fill_table] + (
                        [hr.inputs_table for hr in r.fill_block.rows] if r.fill_block else []):
                    if t is not None and t not in out:
                        out.append(t)
            for x in b.builds:
                if x.inputs_table not in out:
                    out.append(x.inputs_table)
        return out

    # -- stand-ins --------------------------------------------------------

    def standin_struct(self, b):
        """The creation input struct of an sm or object stand-in, None when it
        takes no inputs."""
        if b.what in ("sm", "object") and b.inputs:
            return f"{b.last}Inputs"
        return None

    def standin_decl(self, b):
        C = b.last
        what = b.what
        base = b.options.get("base") or ("Orv::Entity" if what in ("entity", "empty") else "Orv::PtrInterface")
        bases = [f"public {base}"]
        if what != "sm":
            bases.append(f"public Orv::AllocTracked<{C}>")
        out = []
        w = out.append
        struct = self.standin_struct(b)
        if struct:
            w(struct_decl(struct, b.inputs))
        w(class_head(C, bases))
        w("public:")
        ps = params(b.inputs)
        explicit = "explicit " if len(b.inputs) == 1 else ""
        if what == "empty":
            w(f"   using Orv::AllocTracked<{C}>::operator new;")
            w(f"   using Orv::AllocTracked<{C}>::operator delete;")
            w(initialized(f"   explicit {C}(Velto::String name = {{}})", [f"{base}(std::move(name))"],
                          " {}", "   "))
            w("};")
            return "\n".join(out)
        if what != "sm":
            w(f"   using Orv::AllocTracked<{C}>::operator new;")
            w(f"   using Orv::AllocTracked<{C}>::operator delete;")
        if what == "sm":
            w(spread(f"{C}Is(", ps, ");", "   ", ret=f"static Velto::Ptr<{C}>"))
            if struct:
                w(spread(f"{C}Is(", [f"const {struct}& in"], ");", "   ", ret=f"static Velto::Ptr<{C}>"))
        elif what == "object":
            w(spread(f"{explicit}{C}(", ps, ");", "   "))
            if struct:
                w(spread(f"explicit {C}(", [f"const {struct}& in"], ");", "   "))
        else:
            w(f"   explicit {C}(Velto::String name = {{}});")
        w(f"   ~{C}() override;")
        w("   void hasNotificationActiveIs(bool active) override;")
        for i in b.inputs:
            if i.reactor:
                w(spread(f"{i.reactor}() const;", [], "", "   ",
                         ret="Velto::Ptr<const Orv::PtrInterface::NotifieeConst>"))
                continue
            self.accessor_decls(i.name, i.type, w)
            if i.refresh:
                w(spread(f"void {i.name}Is(", [f"{i.type.param()} v"], ");", "   "))
        for r in b.rows:
            self.member_decls(b, r, w)
        if b.rings:
            w("   // Its command rings in the table's order: visit(config, status) for each.")
            w("   template <typename Visit>")
            w("   void cmdRings(Visit&& visit) const {")
            for ring in b.rings:
                c, st = ring.inputs
                w(f"      visit({c}_, {st}_);")
            w("   }")
        if what == "sm":
            w("protected:")
            w(spread(f"{explicit}{C}(", ps, ");", "   "))
        w("private:")
        for i in b.inputs:
            if i.reactor:
                w(declared("Velto::Ptr<Orv::PtrInterface::NotifieeConst>", f"{i.reactor}_;", "   "))
            else:
                w(declared(i.type.storage(), f"{i.name}_{{}};", "   "))
        for r in b.rows:
            self.storage(b, r, w)
        w("};")
        if "factory" in b.options:
            w(spread(f"{b.options['factory']}(", ps, ");", ret=f"Velto::Ptr<{C}>"))
            if struct:
                w(spread(f"{b.options['factory']}(", [f"const {struct}& in"], ");",
                         ret=f"Velto::Ptr<{C}>"))
        if b.rings:
            w(self.rings_decl(b))
        return "\n".join(out)

    def rings_decl(self, b):
        """The command rings of a stand-in as the one list its owner makes
        them from: a record per ring, and a maker that builds each ring in
        the owner's slots named as the stand-in's inputs."""
        C = b.last
        R = f"{C}CmdRing"
        out = [f"// A command ring {C} takes: the names its configuration and status are",
               "// made with, and whether its reader ignores completed commands.",
               f"struct {R} {{",
               "   std::string_view configName;",
               "   std::string_view statusName;",
               "   bool ignoresCompletedCmds = false;",
               "};",
               f"// The command rings of {C}, in the table's order.",
               f"inline constexpr {R} {lower_first(C)}CmdRings[] = {{"]
        for ring in b.rings:
            flag = "true" if ring.ignore else "false"
            out.append(f"    {{\"{ring.config}\", \"{ring.status}\", {flag}}},")
        out += ["};",
                f"// Makes the command rings of {C} in the slots of `owner` named as its",
                "// inputs, in the table's order: each configuration, made(ring,",
                "// configuration), then its status.",
                "template <typename Owner, typename Made>",
                f"void {lower_first(C)}CmdRingsIs(Owner& owner, Made&& made) {{"]
        for k, ring in enumerate(b.rings):
            c, st = ring.inputs
            rec = f"{lower_first(C)}CmdRings[{k}]"
            out.append(spread("made(", [rec, f"owner.{c}Is(\"{ring.config}\")"], ");", "   "))
            out.append(f"   owner.{st}Is(\"{ring.status}\");")
        out.append("}")
        return "\n".join(out)

    def standin_source(self, b):
        if b.what == "empty":
            return ""
        C = b.last
        what = b.what
        base = b.options.get("base") or ("Orv::Entity" if what == "entity" else "Orv::PtrInterface")
        ps = params(b.inputs)
        struct = self.standin_struct(b)
        out = []
        w = out.append
        if what == "entity":
            w(initialized(f"{C}::{C}(Velto::String name)", [f"{base}(std::move(name))"], " {"))
            w(spread("Siblings::Journal::instance().createdIs(",
                     [f"\"{b.qname}\"", "Siblings::Journal::id(this)",
                      "{Siblings::Journal::input(\"name\", this->name())}"], ");", "   "))
            w("}")
        else:
            inits = [f"{i.name}_({i.name})" for i in b.inputs if not i.reactor]
            head = spread(f"{C}::{C}(", ps, ")")
            w(initialized(head, inits, " {") if inits else f"{head} {{")
            for i in b.inputs:
                if i.reactor:
                    w(f"   if ({i.name}) {{")
                    w(f"      {i.reactor}_ = Velto::make<Orv::PtrInterface::NotifieeConst>();")
                    w(spread(f"{i.reactor}_->notifierIs(",
                             [f"Velto::Ptr<const Orv::PtrInterface>({i.name}.ptr())"], ");", "      "))
                    w("   }")
            recs = [f"Siblings::Journal::input(\"{i.name}\", {i.name})" for i in b.inputs]
            w(spread("Siblings::Journal::instance().createdIs(",
                     [f"\"{b.qname}\"", "Siblings::Journal::id(this)", braced(recs, "       ", ");")],
                     "", "   "))
            w("}")
            if what == "object" and struct:
                w(spread(f"{C}::{C}(", [f"const {struct}& in"], ")"))
                w(spread(f"    : {C}(", args(b.inputs, "in."), ") {}"))
        w(f"{C}::~{C}() {{")
        w(spread("Siblings::Journal::instance().destroyedIs(",
                 [f"\"{b.qname}\"", "Siblings::Journal::id(this)"], ");", "   "))
        w("}")
        if what == "sm":
            w(spread(f"{C}::{C}Is(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"return Velto::Ptr<{C}>(new {C}(", args(b.inputs), "));", "   "))
            w("}")
            if struct:
                w(spread(f"{C}::{C}Is(", [f"const {struct}& in"], ") {", ret=f"Velto::Ptr<{C}>"))
                w(spread(f"return {C}Is(", args(b.inputs, "in."), ");", "   "))
                w("}")
        w(f"void {C}::hasNotificationActiveIs(bool active) {{")
        w(spread("Siblings::Journal::instance().notificationActiveIs(",
                 [f"\"{b.qname}\"", "Siblings::Journal::id(this)", "active"], ");", "   "))
        w(f"   {base}::hasNotificationActiveIs(active);")
        for i in b.inputs:
            if i.reactor:
                w(f"   if ({i.reactor}_) {{")
                w(f"      {i.reactor}_->hasNotificationActiveIs(active);")
                w("   }")
        w("}")
        for i in b.inputs:
            if i.reactor:
                w(spread(f"{C}::{i.reactor}() const {{", [], "",
                         ret="Velto::Ptr<const Orv::PtrInterface::NotifieeConst>"))
                w(f"   return {i.reactor}_;")
                w("}")
                continue
            self.accessor_defs(C, i.name, i.type, f"{i.name}_", w)
            if i.refresh:
                w(spread(f"void {C}::{i.name}Is(", [f"{i.type.param()} v"], ") {"))
                w(f"   {i.name}_ = v;")
                w("}")
        for r in b.rows:
            self.member_defs(b, r, w)
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            if what == "sm":
                w(spread(f"return {C}::{C}Is(", args(b.inputs), ");", "   "))
            else:
                w(spread(f"return Orv::Slot::construct<{C}>(", args(b.inputs), ");", "   "))
            w("}")
            if struct:
                w(spread(f"{f}(", [f"const {struct}& in"], ") {", ret=f"Velto::Ptr<{C}>"))
                w(spread(f"return {f}(", args(b.inputs, "in."), ");", "   "))
                w("}")
        return "\n".join(out) + "\n"

    # -- table shadows ----------------------------------------------------

    def table_base_name(self, b):
        return b.options.get("base") or "Siblings::ProbeTable"

    def table_struct(self, b):
        return f"{b.last}Inputs" if "abstract" not in b.flags else None

    def table_decl(self, b):
        C = b.last
        base = self.table_base_name(b)
        out = []
        w = out.append
        if "abstract" in b.flags:
            w(f"class {C} : public {base} {{")
            w("protected:")
            w(f"   using {base}::{base.rpartition('::')[2]};")
            w("};")
            return "\n".join(out)
        struct = self.table_struct(b)
        w(struct_decl(struct, b.inputs))
        w(class_head(C, [f"public {base}", f"public Orv::AllocTracked<{C}>"]))
        w("public:")
        w(declared("static constexpr std::string_view typeName", f"\"{b.qname}\";", "   ", " = "))
        w(f"   static constexpr std::uint32_t shadowTableId = {b.options['id']:#x};")
        w(f"   static constexpr std::uint32_t shadowEntryBytes = {b.options['width']};")
        w(f"   using Orv::AllocTracked<{C}>::operator new;")
        w(f"   using Orv::AllocTracked<{C}>::operator delete;")
        ps = params(b.inputs)
        if len(ps) == 1:
            w(f"   explicit {C}({ps[0]} = {{}});")
        else:
            w(spread(f"{C}(", ps, ");", "   "))
        w(f"   explicit {C}(const {struct}& in);")
        w(f"   ~{C}() override;")
        for i in b.inputs[1:]:
            self.accessor_decls(i.name, i.type, w)
        for r in b.rows:
            w(fold(f"{r.decl or f'void {r.name}()'};", "   "))
        if b.capacity[0] == "hand":
            w(spread("static std::uint32_t capacityOf(", ps, ");", "   "))
        if len(b.inputs) > 1:
            w("private:")
        for i in b.inputs[1:]:
            w(declared(i.type.storage(), f"{i.name}_{{}};", "   "))
        w("};")
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ");", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"{f}(", [f"const {struct}& in"], ");", ret=f"Velto::Ptr<{C}>"))
        return "\n".join(out)

    def table_capacity(self, b):
        kind, what = b.capacity
        if kind == "fixed":
            return str(what)
        if kind == "input":
            return what
        if kind == "record":
            return ("Siblings::recordCapacity(zelkStatus, fapRevProperties, "
                    f"[](const auto& r) {{ return r.{what}; }})")
        return f"capacityOf({', '.join(args(b.inputs))})"

    def table_source(self, b):
        if "abstract" in b.flags:
            return ""
        C = b.last
        base = self.table_base_name(b)
        struct = self.table_struct(b)
        ps = params(b.inputs)
        out = []
        w = out.append
        w(spread(f"{C}::{C}(", ps, ")"))
        w(spread(f": {base}(", ["typeName", "name", "shadowTableId", self.table_capacity(b),
                                 "shadowEntryBytes"], ")", "    "))
        for i in b.inputs[1:]:
            w(f"    , {i.name}_({i.name})")
        out[-1] += " {}"
        w(spread(f"{C}::{C}(", [f"const {struct}& in"], ")"))
        w(spread(f"    : {C}(", args(b.inputs, "in."), ") {}"))
        w(f"{C}::~{C}() = default;")
        for i in b.inputs[1:]:
            self.accessor_defs(C, i.name, i.type, f"{i.name}_", w)
        if "factory" in b.options:
            f = b.options["factory"]
            w(spread(f"{f}(", ps, ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"auto t = Orv::Slot::construct<{C}>(", args(b.inputs), ");", "   "))
            w("   t->hasNotificationActiveIs(true);")
            w("   return t;")
            w("}")
            w(spread(f"{f}(", [f"const {struct}& in"], ") {", ret=f"Velto::Ptr<{C}>"))
            w(spread(f"return {f}(", args(b.inputs, "in."), ");", "   "))
            w("}")
        return "\n".join(out) + "\n"

    def chunk_tables(self):
        return [b for b in self.t.blocks if b.kind == "table" and b.chunk is not None]

    def chunk_walk(self):
        """The chunk entries of the table shadows in table order, each sized by
        one probe built from the probe inputs the chunk rows name."""
        out = []
        w = out.append
        w("std::vector<ShadowChunkEntry> shadowChunkEntries(const ProbeInputs& p) {")
        w("   std::vector<ShadowChunkEntry> entries;")
        w(f"   entries.reserve({sum(len(b.chunk.names) for b in self.chunk_tables())});")
        for b in self.chunk_tables():
            c = b.chunk
            inits = [f".name = \"{c.probe}\""] + [f".{i} = p.{m}" for i, m in c.sets]
            w("   {")
            struct = f"{b.ns}::{self.table_struct(b)}"
            w(spread(f"const {struct} in{{", inits, "};", "      "))
            if "factory" in b.options:
                w(f"      const auto t = {b.ns}::{b.options['factory']}(in);")
            else:
                w(f"      const auto t = Orv::Slot::construct<{b.qname}>(in);")
                w("      t->hasNotificationActiveIs(true);")
            w("      const std::uint32_t size = t->size();")
            for x in c.names:
                w(f"      entries.push_back({{\"{x}\", size, {c.generation}}});")
            w("   }")
        w("   return entries;")
        w("}")
        return "\n".join(out)

    # -- files ----------------------------------------------------------

    def header(self):
        out = []
        w = out.append
        w(f"// Generated by tools/declgen.py from {os.path.basename(self.t.path)}. Do not edit.")
        w("#pragma once")
        for inc in ("Orv/PtrInterface.h", "Orv/Entity.h", "Orv/Reflection.h", "Orv/Slot.h",
                    "Qox/SmControl.h", "Velto/Ptr.h", "Velto/String.h"):
            w(f"#include \"{inc}\"")
        w("")
        for inc in self.t.includes:
            w(f"#include \"{inc}\"")
        w("#include <cstddef>")
        w("#include <cstdint>")
        w("#include <string_view>")
        w("#include <utility>")
        if any(b.kind == "table" for b in self.t.blocks):
            w("#include <vector>")
        paths = [r for b in self.t.blocks for r in b.rows if any(i.path for i in r.inputs)]
        if any(i.path[1] == "shared" for r in paths for i in r.inputs if i.path):
            w("#include <span>")
        w("")
        fwd = {ns: [f"class {n};" for n in sorted(names)]
               for ns, names in forward_decls(self.t).items()}
        # A slot's inputs at a path are found in the state database, and
        # among tables of their types.
        extra = (["Cordb::EntityManager"] if paths else []) + [
            i.type.cls.lstrip(":") for r in paths for i in r.inputs
            if i.path and i.path[1] == "shared"]
        for q in extra:
            ns, _, name = q.rpartition("::")
            if q not in self.t.noforward and f"class {name};" not in fwd.setdefault(ns, []):
                fwd[ns].append(f"class {name};")
        # A slot that takes another table's inputs takes its struct, which
        # only the sources need complete.
        for b in self.t.blocks:
            for r in b.rows:
                if r.inputs_struct:
                    ns, _, name = r.inputs_struct.rpartition("::")
                    decl = f"struct {name};"
                    if decl not in fwd.setdefault(ns, []):
                        fwd[ns].append(decl)
        for ns in sorted(fwd):
            one = f"namespace {ns} {{ {' '.join(fwd[ns])} }}"
            if len(one) <= LINE:
                w(one)
            else:
                w(f"namespace {ns} {{")
                out.extend(fwd[ns])
                w(f"}} // namespace {ns}")
        w("")
        # Stand-ins whose base is another stand-in of the table come after it.
        order = []
        pending = [b for b in self.t.blocks if b.kind == "standin"]
        names = {b.qname for b in pending}
        while pending:
            progressed = False
            for b in list(pending):
                base = b.options.get("base")
                full = base if base in names else (f"{b.ns}::{base}" if base and f"{b.ns}::{base}" in names else None)
                if full is None or full in {o.qname for o in order}:
                    order.append(b)
                    pending.remove(b)
                    progressed = True
            if not progressed:
                raise TableError(pending[0].line, f"stand-in bases form a cycle at '{pending[0].qname}'")
        for b in order:
            w(f"namespace {b.ns} {{")
            w(self.standin_decl(b))
            w(f"}} // namespace {b.ns}")
            w("")
        for b in self.t.blocks:
            if b.kind == "table":
                w(f"namespace {b.ns} {{")
                w(self.table_decl(b))
                w(f"}} // namespace {b.ns}")
                w("")
        if self.chunk_tables():
            w("namespace Siblings {")
            w("std::vector<ShadowChunkEntry> shadowChunkEntries(const ProbeInputs& p);")
            w("} // namespace Siblings")
            w("")
        # The class's constructor inputs as one struct, for its creator and
        # for the slots of other tables that build it.
        for b in self.t.blocks:
            if b.kind == "class" and self.class_inputs(b):
                w(f"namespace {b.ns} {{")
                w(struct_decl(f"{b.last}Inputs", self.class_inputs(b)))
                w(f"}} // namespace {b.ns}")
                w("")
        return "\n".join(out)

    def prelude(self, header_name, stand_ins):
        """The head of a generated source: its includes, the stand-ins' own
        only where the source defines stand-ins."""
        out = []
        w = out.append
        w(f"// Generated by tools/declgen.py from {os.path.basename(self.t.path)}. Do not edit.")
        w(f"#include \"generated/{header_name}\"")
        fills = self.all_fills()
        if fills:
            w(f"#include \"generated/{byname_name(header_name)}\"")
        stems = list(self.t.borrowed)
        holders = []
        for b in self.t.blocks:
            for r in b.rows:
                if r.fill_block is not None:
                    holders.append(r.fill_block.options["header"])
                    stems += [x for x in r.fill_table.borrowed if x not in stems]
        for stem in stems:
            w(f"#include \"generated/{stem}.gen.h\"")
        for b in self.t.blocks:
            if b.kind == "class":
                w(f"#include \"{b.options['header']}\"")
        for h in holders:
            w(f"#include \"{h}\"")
        if any(i.path for f in fills for i in f["inputs"]):
            w("#include \"Cordb/EntityManager.h\"")
        if stand_ins and any(b.kind == "standin" for b in self.t.blocks):
            w("#include \"Siblings/Journal.h\"")
            w("#include \"Siblings/TypeModule.h\"")
        for inc in self.t.uses:
            w(f"#include \"{inc}\"")
        w("")
        w("#include <utility>")
        w("#include <variant>")
        w("")
        return out

    def part_source(self, header_name, part):
        """Source part `part` (1-based beyond the first): the includes and its
        share of the class block's members, nothing of the stand-ins."""
        out = self.prelude(header_name, stand_ins=False)
        w = out.append
        for b in self.t.blocks:
            if b.kind == "class":
                w(f"namespace {b.ns} {{")
                w("")
                w(self.class_source(b, part))
                w(f"}} // namespace {b.ns}")
                w("")
        return "\n".join(out)

    def source(self, header_name, members_name, part=0):
        if part:
            return self.part_source(header_name, part)
        out = self.prelude(header_name, stand_ins=True)
        w = out.append
        for b in self.t.blocks:
            body = {"class": self.class_source, "table": self.table_source}.get(
                b.kind, self.standin_source)(b)
            if not body:
                continue
            w(f"namespace {b.ns} {{")
            w("")
            w(body)
            w(f"}} // namespace {b.ns}")
            w("")
        if self.chunk_tables():
            w("namespace Siblings {")
            w("")
            w(self.chunk_walk())
            w("")
            w("} // namespace Siblings")
            w("")
        # Entity stand-ins are registered by their full names, so that the
        # state database and the runner can create them from a type name.
        named = [b for b in self.t.blocks if b.kind == "standin" and b.what in ("entity", "empty")]
        if named:
            w("namespace {")
            w("[[maybe_unused]] const bool orvTypesRegistered = [] {")
            w("   auto& module = Siblings::typeModule();")
            for b in named:
                w(fold(f"module.typeIs(Orv::TypeDescriptor::of<{b.qname}>(\"{b.qname}\"));", "   "))
            w("   return true;")
            w("}();")
            w("} // namespace")
            w("")
        return "\n".join(out)


def byname_name(header):
    """The by-name header beside a generated header: STEM.byname.h."""
    base = header[:-len(".gen.h")] if header.endswith(".gen.h") else os.path.splitext(header)[0]
    return f"{base}.byname.h"


def write_atomic(path, text):
    d = os.path.dirname(os.path.abspath(path))
    os.makedirs(d, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".declgen-")
    try:
        with os.fdopen(fd, "w") as f:
            f.write(text)
        os.replace(tmp, path)
    except BaseException:
        if os.path.exists(tmp):
            os.unlink(tmp)
        raise


def part_path(source, part):
    """The path of source part `part` (1-based; part 1 is the source itself)."""
    if part == 1:
        return source
    base, ext = os.path.splitext(source)
    return f"{base}.{part}{ext}"


def stale_parts(source):
    base, ext = os.path.splitext(source)
    d = os.path.dirname(os.path.abspath(source))
    pat = re.compile(re.escape(os.path.basename(base)) + r"\.[0-9]+" + re.escape(ext) + "$")
    return [os.path.join(d, f) for f in os.listdir(d) if pat.match(f)] if os.path.isdir(d) else []


def depfile(output, inputs):
    """A Make-style dependency file: `output` depends on every table read."""
    def esc(p):
        return p.replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")
    return f"{esc(output)}: " + " \\\n  ".join(esc(p) for p in inputs) + "\n"


def main(argv):
    ap = argparse.ArgumentParser(description="Generate C++ from a declaration table.")
    ap.add_argument("table")
    ap.add_argument("--header", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--members")
    ap.add_argument("--list-outputs", action="store_true",
                    help="print the files a run would write, one a line, and write nothing")
    ap.add_argument("--depfile", help="write a Make-style list of every table read")
    a = ap.parse_args(argv)
    byname = byname_name(a.header)
    outputs = [p for p in (a.header, a.source, a.members, byname) if p]
    try:
        with open(a.table, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        print(f"{a.table}:0: cannot read the table: {e.strerror}", file=sys.stderr)
        return 1
    try:
        table = parse(a.table, text)
        stem = os.path.basename(a.table).rsplit(".", 1)[0]
        em = Emitter(table, stem)
        header = em.header()
        members = None
        cls = [b for b in table.blocks if b.kind == "class"]
        if cls:
            if not a.members:
                raise TableError(cls[0].line, "a class block needs --members for its members file")
            members = em.members(cls[0])
        elif a.members:
            members = f"// Generated by tools/declgen.py from {os.path.basename(a.table)}: no class block.\n"
        sources = [em.source(os.path.basename(a.header), os.path.basename(a.members or ""), k)
                   for k in range(table.parts)]
        filled = em.byname_header(os.path.basename(a.header)) if em.all_fills() else None
    except TableError as e:
        print(f"{a.table}:{e.line}: {e.problem}", file=sys.stderr)
        if a.list_outputs:
            return 1
        # A stale output of an earlier table must not be compiled either.
        for p in outputs + stale_parts(a.source):
            if os.path.exists(p):
                os.unlink(p)
        return 1
    written = [part_path(a.source, k) for k in range(1, table.parts + 1)]
    if a.list_outputs:
        for p in [a.header] + ([a.members] if a.members else []) + ([byname] if filled else []) \
                + written:
            print(p)
        return 0
    write_atomic(a.header, header)
    if filled:
        write_atomic(byname, filled)
    elif os.path.exists(byname):
        os.unlink(byname)
    keep = {os.path.abspath(p) for p in written}
    for p in stale_parts(a.source):
        if os.path.abspath(p) not in keep:
            os.unlink(p)
    for path, text in zip(written, sources):
        write_atomic(path, text)
    if a.members:
        write_atomic(a.members, members)
    if a.depfile:
        write_atomic(a.depfile, depfile(a.header, table.read))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
