"""Laying generated code out within the column limit: where a declaration,
call, list or comment breaks when it does not fit on one line."""

import textwrap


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


def function(head, body, indent, tail=""):
    """`head { body }` followed by `tail`: on one line when it fits, else
    the body's statements one a line, each broken in turn."""
    one = f"{indent}{head} {{ {' '.join(body)} }}{tail}"
    if fits(one):
        return one
    return "\n".join([fold(f"{head} {{", indent)] + [fold(s, f"{indent}   ") for s in body]
                     + [f"{indent}}}{tail}"])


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
    out.append(comment(f"What a call gives of {name}; the rest is filled by name.", indent))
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
