"""Reading a table: its statements, rows, inputs and options, into the model.
What a row borrows from other tables and the checks across rows follow in
their own modules, once every statement is read."""

import re
import shlex

from . import borrowing, checks
from .model import (CLASS_FLAGS, KEYWORDS, IDENT, QNAME, ROW_KINDS, STANDIN_KINDS, Block,
                    Builds, Chunk, Dispatch, Input, Mark, Ring, Row, Table, TableError, Type, Use,
                    lower_first)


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


def need_ident(name, line, what):
    if not IDENT.match(name) or name in KEYWORDS:
        raise TableError(line, f"{what} '{name}' is not a C++ identifier")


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
    row_flags = {"value": ("inc",), "input": ("rooted", "shared"), "ref": ("bare",)}.get(kind, ())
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
    r.bare = "bare" in flags
    row_options(r, opts, line, block)
    return r


def row_options(r, opts, line, block):
    """The options of row `r` beyond its kind and type, and the checks they
    take together."""
    kind, name = r.kind, r.name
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
    if r.bare and (r.hand or r.hand_del or r.dispatch or r.fill):
        raise TableError(line, f"bare slot '{name}' has no members: no setter=, deleter=, "
                               "dispatch= or fill=")
    if block.kind == "standin" and kind not in ("value", "op"):
        raise TableError(line, f"a stand-in has only 'in', 'value' and 'op' rows, not '{kind}'")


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
        if raw[:1] in (" ", "\t"):
            parse_continuation(words, n, last)
        else:
            block, last = parse_statement(table, words, n, block)
    for b in table.blocks:
        for r in b.rows:
            if r.inputs_from:
                borrowing.borrow_inputs(table, r)
            elif r.marks:
                raise TableError(r.marks[0].line, f"'{r.name}' borrows no inputs to mark")
            if r.fill:
                borrowing.fill_from(table, b, r)
        for x in b.builds:
            borrowing.borrow_built(table, x)
    for u in table.uses:
        if u.path.endswith(".decl"):
            borrowing.use_table(table, u)
    checks.check(table)
    return table


def parse_continuation(words, n, last):
    """An indented `in` or `ring` line: an input of the block or row `last`
    above it, or a mark of an input that row borrows."""
    head = words[0]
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
            return
    if head == "ring":
        ring, made = parse_ring(words, n)
        owner.rings.append(ring)
    else:
        made = [parse_input(words, n)]
    for inp in made:
        if any(i.name == inp.name for i in inputs):
            raise TableError(n, f"input '{inp.name}' given twice")
        inputs.append(inp)


def parse_statement(table, words, n, block):
    """A line that starts a statement, given the block open above it: returns
    the block open after it and what an indented line below continues."""
    head = words[0]
    if head in ("include", "use", "noforward", "parts"):
        parse_directive(table, words, n)
        return block, None
    if head in ("class", "standin", "table"):
        if head == "class":
            opened = parse_class(table, words, n)
        else:
            opened = (parse_standin if head == "standin" else parse_table)(words, n)
            if any(b.qname == opened.qname for b in table.blocks):
                raise TableError(n, f"'{opened.qname}' is declared twice")
        table.blocks.append(opened)
        return opened, opened
    if head == "chunk":
        if block is None or block.kind != "table":
            raise TableError(n, "a 'chunk' row belongs to a table shadow")
        parse_chunk(words, n, block)
        return block, None
    if head in ("accessor", "builds"):
        parse_class_line(words, n, block)
        return block, None
    if head in ROW_KINDS:
        if block is not None and block.kind == "table" and head != "op":
            raise TableError(n, f"a table shadow has only 'in', 'op' and 'chunk' rows, not '{head}'")
        if block is None:
            raise TableError(n, f"'{head}' row outside a class or standin block")
        r = parse_row(words, n, block)
        if block.row(r.name) or any(i.name == r.name for i in block.inputs):
            raise TableError(n, f"attribute '{r.name}' declared twice in '{block.qname}'")
        block.rows.append(r)
        return block, r
    raise TableError(n, f"unknown statement '{head}'")


def parse_directive(table, words, n):
    """`include`, `use`, `noforward` or `parts`: a line of the table as a whole."""
    head = words[0]
    if head == "include":
        if len(words) != 2:
            raise TableError(n, "'include' takes one path")
        table.includes.append(words[1])
    elif head == "use":
        if len(words) < 2:
            raise TableError(n, "'use' takes a path")
        for w in words[2:]:
            if not QNAME.match(w):
                raise TableError(n, f"'use' names the classes its header declares: '{w}' is not a class name")
        if words[1].endswith(".decl"):
            if len(words) > 2:
                raise TableError(n, "a table's classes are the ones it declares; 'use' of a table names none")
            table.uses.append(Use(n, words[1], None))
        else:
            table.uses.append(Use(n, words[1], [w.lstrip(":") for w in words[2:]] or None))
    elif head == "noforward":
        if len(words) != 2 or not QNAME.match(words[1]):
            raise TableError(n, "'noforward' takes one type name")
        table.noforward.add(words[1])
    else:
        if len(words) != 2 or not words[1].isdigit() or int(words[1]) < 1:
            raise TableError(n, "'parts' takes one number of sources, at least 1")
        if table.parts_line is not None:
            raise TableError(n, "'parts' given twice")
        table.parts, table.parts_line = int(words[1]), n


def parse_class(table, words, n):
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
    return block


def parse_standin(words, n):
    pos, opts, flags = split_options(words[1:], n, ("base", "factory"), ("derived",))
    if len(pos) != 2 or not QNAME.match(pos[0]) or "::" not in pos[0].lstrip(":"):
        raise TableError(n, "a stand-in is 'standin NS::Name KIND [base=B] [factory=F] [derived]'")
    if pos[1] not in STANDIN_KINDS:
        raise TableError(n, f"stand-in kind must be one of {', '.join(STANDIN_KINDS)}, not '{pos[1]}'")
    block = Block(n, "standin", pos[0].lstrip(":"), pos[1])
    block.options, block.flags = opts, flags
    check_base_factory(opts, n)
    return block


def check_base_factory(opts, n):
    """The base= and factory= of a stand-in or table shadow."""
    if "base" in opts and not QNAME.match(opts["base"]):
        raise TableError(n, f"base= '{opts['base']}' is not a type name")
    if "factory" in opts:
        need_ident(opts["factory"], n, "factory")


def parse_class_line(words, n, block):
    """`accessor NAME TYPE` or `builds ...` under a class block."""
    head = words[0]
    if block is None or block.kind != "class":
        raise TableError(n, f"'{head}' belongs to a class block")
    if head == "builds":
        block.builds.append(parse_builds(words, n))
        return
    if len(words) != 3:
        raise TableError(n, "'accessor' is 'accessor NAME TYPE'")
    need_ident(words[1], n, "accessor")
    if block.row(words[1]) or any(x[1] == words[1] for x in block.accessors):
        raise TableError(n, f"accessor '{words[1]}' declared twice in '{block.qname}'")
    block.accessors.append((n, words[1], Type(words[2], n)))


def parse_builds(words, n):
    pos, opts, _ = split_options(words[1:], n, ("as",), ())
    m = re.match(r"^([A-Za-z0-9_./-]+\.decl):([A-Za-z_][A-Za-z0-9_:]*)$", pos[0]) if len(pos) == 1 else None
    if not m or not QNAME.match(m.group(2)):
        raise TableError(n, "'builds' is 'builds TABLE:NS::Name [as=NAME]'")
    name = opts.get("as") or lower_first(m.group(2).rpartition("::")[2])
    need_ident(name, n, "by-name function")
    return Builds(n, m.group(1), m.group(2), name)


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
    check_base_factory(opts, n)
    return block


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
