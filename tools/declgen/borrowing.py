"""What a table takes from the tables beside it: the inputs a slot borrows
(inputs=), the objects a class builds (builds) and the classes whose creators
it fills (fill=)."""

import os

from . import parser
from .model import Input, TableError, Type, class_header_includes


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
        other = parser.parse(other_path, other_text)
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
        # A refreshed input stays refreshed: the slot writes it into the held
        # object through the stand-in's own setter. One the stand-in keeps
        # behind a reactor is compared with what the held object's reactor
        # watches, since that is all the object keeps of it.
        owner, r.inputs = standin_inputs(other, r.inputs_standin, r.inputs_from, r.line, "inputs=")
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
        r.inputs_stem = stem
        # A stand-in's or table's struct is in the header of its class.
        r.inputs_header = class_header_includes(other, stem).get(
            owner.qname, f"generated/{stem}.gen.h")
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
        parser.check_reactor(i.name, i.type, i.refresh, i.reactor, m.line)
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


def use_table(table, u):
    """`use OTHER.decl`: the generated header of that table, for the sources
    whose rows name a class it declares."""
    other, other_path = read_other(table, u.line, u.path, "use")
    stem = os.path.basename(other_path).rsplit(".", 1)[0]
    u.header = f"generated/{stem}.gen.h"
    u.classes = [b.qname for b in other.blocks]
    # A source that names only some of its classes reads their headers alone.
    u.class_headers = class_header_includes(other, stem)
