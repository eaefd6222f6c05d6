#!/usr/bin/env python3
"""Reads codec definition files and writes the test member's server-side codecs.

The member shares only the definitions with the library, never code: this is its own reader of the grammar.
For every request, response and event it emits a plain struct with decode and encode, plus a table of the
codecs by message type. Definitions come from the shared files first; the fallback file adds what they lack.

usage: member_codegen.py --out-dir DIR [--fallback FILE] [--check] [FILE...]
"""

import argparse
import os
import re
import sys

SCALARS = {
    "bool": "bool",
    "uint8": "uint8_t",
    "int8": "int8_t",
    "int16": "int16_t",
    "uint16": "uint16_t",
    "int32": "int32_t",
    "uint32": "uint32_t",
    "int64": "int64_t",
    "uint64": "uint64_t",
    "string": "std::string",
    "Data": "Bytes",
}
STRUCTURES = {
    "Address": "Address",
    "Member": "MemberInfo",
    "DataEntryView": "EntryView",
    "DistributedObjectInfo": "DistributedObjectInfo",
    "StackTraceElement": "StackTraceElement",
}
CPP_KEYWORDS = {"delete", "default", "new", "class", "operator", "template", "this", "register", "namespace",
                "union", "switch", "case", "return", "private", "public", "protected", "virtual", "const",
                "int", "long", "short", "char", "bool", "auto", "do", "for", "if", "else", "while"}


class DefinitionError(Exception):
    pass


class Kind:
    """A field kind: scalar, structure, list<K> or pair<K,V>, possibly nullable."""

    def __init__(self, base, args=(), nullable=False):
        self.base = base
        self.args = list(args)
        self.nullable = nullable

    def cpp(self):
        if self.base == "list":
            inner = "std::vector<%s>" % self.args[0].cpp()
        elif self.base == "pair":
            inner = "std::pair<%s, %s>" % (self.args[0].cpp(), self.args[1].cpp())
        elif self.base in SCALARS:
            inner = SCALARS[self.base]
        else:
            inner = STRUCTURES[self.base]
        return "std::optional<%s>" % inner if self.nullable else inner

    def text(self):
        if self.base in ("list", "pair"):
            s = "%s<%s>" % (self.base, ",".join(a.text() for a in self.args))
        else:
            s = self.base
        return s + ("?" if self.nullable else "")


def parse_kind(text, where):
    pos = [0]

    def fail(msg):
        raise DefinitionError("%s: kind '%s': %s" % (where, text, msg))

    def parse():
        m = re.compile(r"[A-Za-z][A-Za-z0-9]*").match(text, pos[0])
        if not m:
            fail("expected a kind name at offset %d" % pos[0])
        name = m.group(0)
        pos[0] = m.end()
        args = []
        if name in ("list", "pair"):
            if pos[0] >= len(text) or text[pos[0]] != "<":
                fail("%s needs <...>" % name)
            pos[0] += 1
            args.append(parse())
            while pos[0] < len(text) and text[pos[0]] == ",":
                pos[0] += 1
                args.append(parse())
            if pos[0] >= len(text) or text[pos[0]] != ">":
                fail("missing '>'")
            pos[0] += 1
            if len(args) != (1 if name == "list" else 2):
                fail("%s takes %d argument(s)" % (name, 1 if name == "list" else 2))
        elif name not in SCALARS and name not in STRUCTURES:
            fail("unknown kind '%s'" % name)
        nullable = False
        if pos[0] < len(text) and text[pos[0]] == "?":
            nullable = True
            pos[0] += 1
        return Kind(name, args, nullable)

    kind = parse()
    if pos[0] != len(text):
        fail("unexpected text at offset %d" % pos[0])
    return kind


class Field:
    def __init__(self, name, kind):
        self.name = name
        self.kind = kind

    def member(self):
        return self.name + "_" if self.name in CPP_KEYWORDS else self.name


def parse_field(token, where):
    if ":" not in token:
        raise DefinitionError("%s: expected name:kind, got '%s'" % (where, token))
    name, kind = token.split(":", 1)
    if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", name):
        raise DefinitionError("%s: bad field name '%s'" % (where, name))
    return Field(name, parse_kind(kind, where))


class Response:
    def __init__(self, type_, name, fields, origin):
        self.type = type_
        self.name = name
        self.fields = fields
        self.origin = origin

    def struct(self):
        return self.name + "Response"


class Event:
    def __init__(self, type_, operation, fields, origin):
        self.type = type_
        self.operation = operation
        self.fields = fields
        self.origin = origin

    def struct(self):
        base = self.operation[len("handle"):] if self.operation.startswith("handle") else self.operation
        base = base[:1].upper() + base[1:]
        return base if base.endswith("Event") else base + "Event"


class Codec:
    def __init__(self, name, type_, retryable, response_type, events, remove_listener, request, response,
                 origin):
        self.name = name
        self.type = type_
        self.retryable = retryable
        self.response_type = response_type
        self.events = events
        self.remove_listener = remove_listener
        self.request = request
        self.response = response  # codec-specific response fields, or None
        self.origin = origin


def parse_int(text, where, base):
    try:
        return int(text, base)
    except ValueError:
        raise DefinitionError("%s: bad number '%s'" % (where, text))


def statements(path):
    """Yields (line number, tokens) per statement: a column-0 line with its indented continuations."""
    current = None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if line[0] in " \t":
                if current is None:
                    raise DefinitionError("%s:%d: continuation without a statement" % (path, number))
                current[1].extend(line.split())
            else:
                if current is not None:
                    yield current
                current = (number, line.split())
    if current is not None:
        yield current


def parse_file(path):
    responses, events, codecs = [], [], []
    origin = os.path.basename(path)
    for number, tokens in statements(path):
        where = "%s:%d" % (path, number)
        head = tokens[0]
        if head == "response":
            if len(tokens) < 3:
                raise DefinitionError("%s: response needs a type and a name" % where)
            responses.append(Response(parse_int(tokens[1], where, 10), tokens[2],
                                      [parse_field(t, where) for t in tokens[3:]], origin))
        elif head == "event":
            if len(tokens) < 3:
                raise DefinitionError("%s: event needs a type and a handler operation" % where)
            events.append(Event(parse_int(tokens[1], where, 10), tokens[2],
                                [parse_field(t, where) for t in tokens[3:]], origin))
        elif head == "codec":
            codecs.append(parse_codec(tokens, where, origin))
        else:
            raise DefinitionError("%s: unknown statement '%s'" % (where, head))
    return responses, events, codecs


def parse_codec(tokens, where, origin):
    if len(tokens) < 5 or not tokens[2].lower().startswith("0x"):
        raise DefinitionError("%s: codec <Name> <0xTYPE> [retryable] -> <response> ..." % where)
    name, type_ = tokens[1], parse_int(tokens[2], where, 16)
    i = 3
    retryable = False
    if tokens[i] == "retryable":
        retryable = True
        i += 1
    if i + 1 >= len(tokens) or tokens[i] != "->":
        raise DefinitionError("%s: expected '-> <responseTYPE>'" % where)
    response_type = parse_int(tokens[i + 1], where, 10)
    i += 2
    events, remove_listener = [], False
    request, response = [], None
    section = None
    while i < len(tokens):
        t = tokens[i]
        if section is None and t == "listener":
            section = "listener"
        elif section in (None, "listener") and t == "remove-listener":
            remove_listener = True
            section = None
        elif t == "request":
            section = "request"
        elif t == "response":
            section = "response"
            response = []
        elif section == "listener" and re.match(r"^[0-9]+$", t):
            events.append(int(t))
        elif section == "request":
            request.append(parse_field(t, where))
        elif section == "response":
            response.append(parse_field(t, where))
        else:
            raise DefinitionError("%s: unexpected '%s' in codec %s" % (where, t, name))
        i += 1
    if remove_listener and not any(f.name == "registrationId" and f.kind.text() == "string" for f in request):
        raise DefinitionError("%s: remove-listener codec %s needs registrationId:string" % (where, name))
    return Codec(name, type_, retryable, response_type, events, remove_listener, request, response, origin)


class Definitions:
    def __init__(self):
        self.responses = {}
        self.events = {}
        self.codecs = {}
        self.codec_names = set()

    def add(self, responses, events, codecs, fallback):
        """Adds one file's statements; a duplicate is an error, except that a fallback entry yields."""
        for r in responses:
            if r.type in self.responses:
                if fallback:
                    continue
                raise DefinitionError("response %d defined twice" % r.type)
            self.responses[r.type] = r
        for e in events:
            if e.type in self.events:
                if fallback:
                    continue
                raise DefinitionError("event %d defined twice" % e.type)
            self.events[e.type] = e
        for c in codecs:
            if c.type in self.codecs or c.name in self.codec_names:
                if fallback:
                    continue
                raise DefinitionError("codec %s (0x%04x) defined twice" % (c.name, c.type))
            self.codecs[c.type] = c
            self.codec_names.add(c.name)

    def check(self):
        structs = set()
        for c in self.codecs.values():
            if c.response_type != 109 and c.response_type not in self.responses:
                raise DefinitionError("codec %s names unknown response %d" % (c.name, c.response_type))
            for e in c.events:
                if e not in self.events:
                    raise DefinitionError("codec %s names unknown event %d" % (c.name, e))
            for n in [c.name + "Request"] + ([c.name + "Response"] if c.response is not None else []):
                if n in structs:
                    raise DefinitionError("struct name %s used twice" % n)
                structs.add(n)
        for n in [r.struct() for r in self.responses.values()] + [e.struct() for e in self.events.values()]:
            if n in structs:
                raise DefinitionError("struct name %s used twice" % n)
            structs.add(n)


BANNER = "// Generated by tests/member/codegen/member_codegen.py from the codec definitions; do not edit.\n"


def emit_struct_decl(out, struct, constants, fields):
    out.append("struct %s {" % struct)
    for c in constants:
        out.append("  " + c)
    for f in fields:
        out.append("  %s %s{};" % (f.kind.cpp(), f.member()))
    out.append("")
    out.append("  // Reads the fields in wire order; throws MalformedFrame when the payload is too short.")
    out.append("  static %s decode(PayloadReader& in);" % struct)
    out.append("  void encode(PayloadWriter& out) const;")
    out.append("};")
    out.append("")


def emit_struct_def(out, struct, fields):
    out.append("%s %s::decode(PayloadReader& in) {" % (struct, struct))
    out.append("  %s m;" % struct)
    if not fields:
        out.append("  (void)in;")
    for f in fields:
        out.append('  read(in, m.%s, "%s");' % (f.member(), f.name))
    out.append("  return m;")
    out.append("}")
    out.append("")
    out.append("void %s::encode(PayloadWriter& out) const {" % struct)
    if not fields:
        out.append("  (void)out;")
    for f in fields:
        out.append("  write(out, %s);" % f.member())
    out.append("}")
    out.append("")


def generate(defs, sources):
    h, c = [], []
    h.append(BANNER + "// Sources: %s" % ", ".join(sources))
    h.append("#ifndef KORVANE_TESTMEMBER_CODEC_MEMBERCODECS_H_")
    h.append("#define KORVANE_TESTMEMBER_CODEC_MEMBERCODECS_H_")
    h.append("")
    h.append("#include <cstddef>")
    h.append("#include <cstdint>")
    h.append("#include <optional>")
    h.append("#include <string>")
    h.append("#include <utility>")
    h.append("#include <vector>")
    h.append("")
    h.append('#include "member/wire/PayloadReader.h"')
    h.append('#include "member/wire/PayloadWriter.h"')
    h.append('#include "member/wire/Structures.h"')
    h.append("")
    h.append("namespace korvane {")
    h.append("namespace testmember {")
    h.append("namespace codec {")
    h.append("")
    c.append(BANNER)
    c.append('#include "member/codec/MemberCodecs.h"')
    c.append("")
    c.append("namespace korvane {")
    c.append("namespace testmember {")
    c.append("namespace codec {")
    c.append("")

    for r in sorted(defs.responses.values(), key=lambda x: x.type):
        h.append("// Response %d (%s)." % (r.type, r.origin))
        emit_struct_decl(h, r.struct(), ["static constexpr uint16_t kType = %d;" % r.type], r.fields)
        emit_struct_def(c, r.struct(), r.fields)
    for e in sorted(defs.events.values(), key=lambda x: x.type):
        h.append("// Event %d, %s (%s)." % (e.type, e.operation, e.origin))
        emit_struct_decl(h, e.struct(), ["static constexpr uint16_t kType = %d;" % e.type], e.fields)
        emit_struct_def(c, e.struct(), e.fields)
    codecs = sorted(defs.codecs.values(), key=lambda x: x.type)
    for k in codecs:
        h.append("// Request 0x%04x of codec %s (%s)." % (k.type, k.name, k.origin))
        consts = ["static constexpr uint16_t kType = 0x%04x;" % k.type,
                  "static constexpr bool kRetryable = %s;" % ("true" if k.retryable else "false"),
                  "static constexpr uint16_t kResponseType = %d;" % k.response_type]
        emit_struct_decl(h, k.name + "Request", consts, k.request)
        emit_struct_def(c, k.name + "Request", k.request)
        if k.response is not None:
            h.append("// Reply %d of codec %s, with its own field names." % (k.response_type, k.name))
            emit_struct_decl(h, k.name + "Response", ["static constexpr uint16_t kType = %d;" % k.response_type],
                             k.response)
            emit_struct_def(c, k.name + "Response", k.response)

    h.append("// One row per request type of the definitions.")
    h.append("struct CodecInfo {")
    h.append("  uint16_t type;")
    h.append("  const char* name;")
    h.append("  bool retryable;")
    h.append("  uint16_t responseType;")
    h.append("  const uint16_t* events;  // the listener's event types, null for other codecs")
    h.append("  size_t eventCount;")
    h.append("  bool removeListener;")
    h.append("};")
    h.append("")
    h.append("// The fields of a request that decide where it belongs.")
    h.append("struct RequestFields {")
    h.append("  std::optional<std::string> name;  // a leading name:string field")
    h.append("  std::optional<Bytes> key;         // a key:Data field")
    h.append("};")
    h.append("")
    h.append("// The row for a request type, or null when the definitions have none. The row is static.")
    h.append("const CodecInfo* findCodec(uint16_t type);")
    h.append("")
    h.append("// All rows, ascending by type.")
    h.append("const std::vector<CodecInfo>& allCodecs();")
    h.append("")
    h.append("// Decodes a whole request payload by its layout, passing over blobs other than the key without")
    h.append("// copying them. Returns false for a type the definitions lack; throws MalformedFrame when the")
    h.append("// payload is short or has bytes left over.")
    h.append("bool decodeRequestFields(uint16_t type, const Bytes& payload, RequestFields* fields);")
    h.append("")

    for k in codecs:
        if k.events:
            c.append("static const uint16_t k%sEvents[] = {%s};" % (k.name, ", ".join(str(e) for e in k.events)))
    c.append("")
    c.append("const std::vector<CodecInfo>& allCodecs() {")
    c.append("  static const std::vector<CodecInfo> kRows = {")
    for k in codecs:
        ev = ("k%sEvents" % k.name, len(k.events)) if k.events else ("nullptr", 0)
        c.append('      {0x%04x, "%s", %s, %d, %s, %d, %s},' % (
            k.type, k.name, "true" if k.retryable else "false", k.response_type, ev[0], ev[1],
            "true" if k.remove_listener else "false"))
    c.append("  };")
    c.append("  return kRows;")
    c.append("}")
    c.append("")
    c.append("const CodecInfo* findCodec(uint16_t type) {")
    c.append("  for (const CodecInfo& row : allCodecs()) {")
    c.append("    if (row.type == type) return &row;")
    c.append("  }")
    c.append("  return nullptr;")
    c.append("}")
    c.append("")
    c.append("bool decodeRequestFields(uint16_t type, const Bytes& payload, RequestFields* fields) {")
    c.append("  PayloadReader in(payload.data(), payload.size());")
    c.append("  switch (type) {")
    for k in codecs:
        c.append("    case %sRequest::kType: {" % k.name)
        has_name = bool(k.request) and k.request[0].name == "name" and k.request[0].kind.text() == "string"
        key = next((f for f in k.request if f.name == "key" and f.kind.text() == "Data"), None)
        c.append("      %sRequest m;" % k.name)
        for f in k.request:
            if f.kind.text() == "Data" and f is not key:
                c.append('      in.skip(in.count("%s", 1), "%s");' % (f.name, f.name))
            else:
                c.append('      read(in, m.%s, "%s");' % (f.member(), f.name))
        c.append('      in.expectEnd("%s");' % k.name)
        if has_name:
            c.append("      fields->name = std::move(m.name);")
        if key is not None:
            c.append("      fields->key = std::move(m.%s);" % key.member())
        if not has_name and key is None:
            c.append("      (void)m;")
        c.append("      return true;")
        c.append("    }")
    c.append("    default:")
    c.append("      (void)fields;")
    c.append("      return false;")
    c.append("  }")
    c.append("}")
    c.append("")

    for lines in (h, c):
        lines.append("}  // namespace codec")
        lines.append("}  // namespace testmember")
        lines.append("}  // namespace korvane")
    h.append("")
    h.append("#endif  // KORVANE_TESTMEMBER_CODEC_MEMBERCODECS_H_")
    return "\n".join(h) + "\n", "\n".join(c) + "\n"


def unresolved(defs, codec):
    """Why a codec cannot be generated with the responses and events at hand, or None."""
    if codec.response_type != 109 and codec.response_type not in defs.responses:
        return "unknown response %d" % codec.response_type
    missing = [e for e in codec.events if e not in defs.events]
    if missing:
        return "unknown event %s" % ", ".join(str(e) for e in missing)
    return None


def load(shared, fallback, warn=None):
    """Shared files first; the fallback fills in responses and events they lack, then codecs. A shared codec
    that names a response or event nobody defines is left out with a warning (the shared set may be growing),
    and the fallback's codec of that type, if any, takes its place."""
    defs = Definitions()
    shared_codecs = []
    for path in shared:
        responses, events, codecs = parse_file(path)
        defs.add(responses, events, [], fallback=False)
        shared_codecs.extend(codecs)
    fb_codecs = []
    if fallback:
        responses, events, fb_codecs = parse_file(fallback)
        defs.add(responses, events, [], fallback=True)
    for c in shared_codecs:
        why = unresolved(defs, c)
        if why is not None:
            if warn is not None:
                warn("member_codegen: leaving out codec %s (0x%04x): %s" % (c.name, c.type, why))
            continue
        defs.add([], [], [c], fallback=False)
    defs.add([], [], fb_codecs, fallback=True)
    defs.check()
    return defs


def write_if_changed(path, text):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out-dir", required=True)
    ap.add_argument("--fallback")
    ap.add_argument("--check", action="store_true", help="parse and check only")
    ap.add_argument("files", nargs="*")
    args = ap.parse_args(argv)
    try:
        defs = load(sorted(args.files), args.fallback, warn=lambda m: print(m, file=sys.stderr))
    except (DefinitionError, OSError) as e:
        print("member_codegen: %s" % e, file=sys.stderr)
        return 1
    if args.check:
        return 0
    sources = [os.path.basename(p) for p in sorted(args.files)]
    if args.fallback:
        sources.append(os.path.basename(args.fallback) + " (where the others are silent)")
    header, source = generate(defs, sources)
    target = os.path.join(args.out_dir, "member", "codec")
    os.makedirs(target, exist_ok=True)
    write_if_changed(os.path.join(target, "MemberCodecs.h"), header)
    write_if_changed(os.path.join(target, "MemberCodecs.cpp"), source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
