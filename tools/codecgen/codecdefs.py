"""Reader of the codec definition files (*.codecs): the one place where each message layout is stated.

Grammar, line based:
  - '#' starts a comment to the end of the line; blank lines are ignored.
  - A statement starts in column 0; a line starting with whitespace continues the previous statement.
  - response <TYPE> <Name> <field>*          a reply layout; TYPE decimal (100 ...)
  - event <TYPE> <handlerOperation> <field>* an event layout; TYPE decimal (200 ...)
  - codec <Name> <TYPE> [retryable] -> <responseTYPE> [listener <eventTYPE>...] [remove-listener]
        [request <field>*] [response <field>*]
      Name without the Codec suffix; TYPE hexadecimal (0x0101); the request fields in wire order; a
      `response` line replaces the reply statement's fields for this codec (the reply type stays).
  - field = name:kind. Kinds: bool uint8 int8 int16 uint16 int32 uint32 int64 uint64 string Data,
    Address Member DataEntryView DistributedObjectInfo StackTraceElement, list<K>, pair<K,V> (no spaces,
    nesting allowed); any kind may end in '?' (nullable).
"""

import re

SCALARS = ("bool", "uint8", "int8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "string", "Data")
STRUCTURES = ("Address", "Member", "DataEntryView", "DistributedObjectInfo", "StackTraceElement")
# Names the generated code uses itself, and C++ keywords that can appear as protocol field names.
RESERVED_NAMES = {"requestMessage", "responseMessage", "eventMessage", "dataSize", "decode", "encode",
                  "TYPE", "RETRYABLE", "other", "delete", "default", "new", "class", "operator", "template",
                  "this", "register", "namespace", "union", "switch", "case", "return", "private", "public",
                  "protected", "virtual", "const", "int", "long", "short", "char", "bool", "auto", "do",
                  "for", "if", "else", "while", "true", "false", "struct", "explicit", "friend"}

_IDENTIFIER = re.compile(r"[A-Za-z][A-Za-z0-9]*$")


class DefinitionError(Exception):
    """A definition that cannot be turned into a codec; the text names the file and line."""


class Kind:
    """A field kind: a scalar, a structure, list<K> or pair<K,V>, possibly nullable."""

    def __init__(self, base, args=(), nullable=False):
        self.base = base
        self.args = list(args)
        self.nullable = nullable

    def text(self):
        inner = "%s<%s>" % (self.base, ",".join(a.text() for a in self.args)) if self.args else self.base
        return inner + ("?" if self.nullable else "")

    def contains(self, base):
        return self.base == base or any(a.contains(base) for a in self.args)

    def has_nested_nullable(self):
        return any(a.nullable or a.has_nested_nullable() for a in self.args)


class Field:
    def __init__(self, name, kind):
        self.name = name
        self.kind = kind


class Response:
    def __init__(self, type_, name, fields, where):
        self.type = type_
        self.name = name
        self.fields = fields
        self.where = where


class Event:
    def __init__(self, type_, operation, fields, where):
        self.type = type_
        self.operation = operation
        self.fields = fields
        self.where = where


class Codec:
    def __init__(self, name, type_, where):
        self.name = name
        self.type = type_
        self.where = where
        self.retryable = False
        self.response_type = None
        self.listener_events = []
        self.remove_listener = False
        self.request = []
        self.response_override = None
        # Resolved by Definitions.resolve():
        self.response = None
        self.events = []

    @property
    def class_name(self):
        return self.name + "Codec"

    @property
    def response_fields(self):
        return self.response_override if self.response_override is not None else self.response.fields


def parse_kind(text, where):
    """Parses one kind text such as 'list<pair<Address,list<int32>>>' or 'Data?'."""
    pos = 0

    def fail(problem):
        raise DefinitionError("%s: kind '%s': %s" % (where, text, problem))

    def parse():
        nonlocal pos
        match = re.compile(r"[A-Za-z][A-Za-z0-9]*").match(text, pos)
        if not match:
            fail("a kind name expected at column %d" % pos)
        base = match.group(0)
        pos = match.end()
        args = []
        if base in ("list", "pair"):
            if pos >= len(text) or text[pos] != "<":
                fail("'%s' needs '<'" % base)
            pos += 1
            args.append(parse())
            while pos < len(text) and text[pos] == ",":
                pos += 1
                args.append(parse())
            if pos >= len(text) or text[pos] != ">":
                fail("'>' expected at column %d" % pos)
            pos += 1
            if len(args) != (1 if base == "list" else 2):
                fail("'%s' takes %d kind(s)" % (base, 1 if base == "list" else 2))
        elif base not in SCALARS and base not in STRUCTURES:
            fail("unknown kind '%s'" % base)
        nullable = pos < len(text) and text[pos] == "?"
        if nullable:
            pos += 1
        return Kind(base, args, nullable)

    kind = parse()
    if pos != len(text):
        fail("unexpected text at column %d" % pos)
    return kind


def parse_fields(tokens, where):
    fields = []
    for token in tokens:
        name, sep, kind_text = token.partition(":")
        if not sep:
            raise DefinitionError("%s: field '%s' is not name:kind" % (where, token))
        if not _IDENTIFIER.match(name) or name in RESERVED_NAMES:
            raise DefinitionError("%s: field name '%s' is not usable" % (where, name))
        if any(f.name == name for f in fields):
            raise DefinitionError("%s: field '%s' given twice" % (where, name))
        fields.append(Field(name, parse_kind(kind_text, where)))
    return fields


def _statements(path):
    """Yields (line number, tokens) per statement, continuation lines joined."""
    current = None
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            if line[0].isspace():
                if current is None:
                    raise DefinitionError("%s:%d: continuation line without a statement" % (path, number))
                current[1].extend(line.split())
            else:
                if current is not None:
                    yield current
                current = (number, line.split())
    if current is not None:
        yield current


def _parse_int(text, base, where, what):
    try:
        value = int(text, base)
    except ValueError:
        raise DefinitionError("%s: %s '%s' is not a number" % (where, what, text))
    if not 0 <= value <= 0xFFFF:
        raise DefinitionError("%s: %s %s does not fit 16 bits" % (where, what, text))
    return value


def _parse_codec(tokens, where):
    if len(tokens) < 4:
        raise DefinitionError("%s: codec statement too short" % where)
    name = tokens[1]
    if not _IDENTIFIER.match(name) or name.endswith("Codec"):
        raise DefinitionError("%s: codec name '%s' must be an identifier without the Codec suffix" % (where, name))
    if not tokens[2].lower().startswith("0x"):
        raise DefinitionError("%s: codec type '%s' must be hexadecimal (0x....)" % (where, tokens[2]))
    codec = Codec(name, _parse_int(tokens[2], 16, where, "codec type"), where)
    rest = tokens[3:]
    if rest and rest[0] == "retryable":
        codec.retryable = True
        rest = rest[1:]
    if len(rest) < 2 or rest[0] != "->":
        raise DefinitionError("%s: '-> <responseTYPE>' expected" % where)
    codec.response_type = _parse_int(rest[1], 10, where, "response type")
    rest = rest[2:]
    if rest and rest[0] == "listener":
        rest = rest[1:]
        while rest and rest[0].isdigit():
            codec.listener_events.append(_parse_int(rest[0], 10, where, "event type"))
            rest = rest[1:]
        if not codec.listener_events:
            raise DefinitionError("%s: 'listener' needs at least one event type" % where)
    if rest and rest[0] == "remove-listener":
        codec.remove_listener = True
        rest = rest[1:]
    if rest and rest[0] == "request":
        end = rest.index("response") if "response" in rest else len(rest)
        codec.request = parse_fields(rest[1:end], where)
        rest = rest[end:]
    if rest and rest[0] == "response":
        codec.response_override = parse_fields(rest[1:], where)
        rest = []
    if rest:
        raise DefinitionError("%s: unexpected '%s'" % (where, rest[0]))
    return codec


class Definitions:
    """All statements of a set of definition files, cross-checked."""

    def __init__(self):
        self.responses = {}
        self.events = {}
        self.codecs = []  # in file order
        self.codecs_by_file = {}

    def load(self, path):
        codecs = self.codecs_by_file.setdefault(path, [])
        for number, tokens in _statements(path):
            where = "%s:%d" % (path, number)
            keyword = tokens[0]
            if keyword in ("response", "event"):
                if len(tokens) < 3:
                    raise DefinitionError("%s: %s statement too short" % (where, keyword))
                type_ = _parse_int(tokens[1], 10, where, keyword + " type")
                table = self.responses if keyword == "response" else self.events
                if type_ in table:
                    raise DefinitionError("%s: %s %d already defined at %s" % (where, keyword, type_,
                                                                                table[type_].where))
                if not _IDENTIFIER.match(tokens[2]):
                    raise DefinitionError("%s: '%s' is not an identifier" % (where, tokens[2]))
                fields = parse_fields(tokens[3:], where)
                cls = Response if keyword == "response" else Event
                table[type_] = cls(type_, tokens[2], fields, where)
            elif keyword == "codec":
                codec = _parse_codec(tokens, where)
                codecs.append(codec)
                self.codecs.append(codec)
            else:
                raise DefinitionError("%s: unknown statement '%s'" % (where, keyword))
        return codecs

    def resolve(self):
        """Links codecs to their responses and events and checks the rules of listener codecs."""
        names, types = {}, {}
        for codec in self.codecs:
            where = codec.where
            if codec.name in names:
                raise DefinitionError("%s: codec %s already defined at %s" % (where, codec.name, names[codec.name]))
            if codec.type in types:
                raise DefinitionError("%s: type 0x%04x already used by %s" % (where, codec.type, types[codec.type]))
            names[codec.name] = where
            types[codec.type] = codec.name
            if codec.response_type not in self.responses:
                raise DefinitionError("%s: no response statement for type %d" % (where, codec.response_type))
            codec.response = self.responses[codec.response_type]
            for event_type in codec.listener_events:
                if event_type not in self.events:
                    raise DefinitionError("%s: no event statement for type %d" % (where, event_type))
                codec.events.append(self.events[event_type])
            if codec.listener_events and codec.remove_listener:
                raise DefinitionError("%s: a codec cannot both add and remove a listener" % where)
            if codec.listener_events:
                _require_single(codec, "string", "an add-listener codec's response")
            if codec.listener_events or codec.remove_listener:
                # The codec object keeps its request fields; a blob is kept as plain Data only.
                for field in codec.request:
                    if field.kind.nullable or (field.kind.contains("Data") and field.kind.base != "Data"):
                        raise DefinitionError("%s: a listener codec cannot keep field %s:%s"
                                              % (where, field.name, field.kind.text()))
            if codec.remove_listener:
                _require_single(codec, "bool", "a remove-listener codec's response")
                # Its fields are copied into clones, and copying a blob would hand its bytes over.
                if any(f.kind.contains("Data") for f in codec.request):
                    raise DefinitionError("%s: a remove-listener codec cannot keep a blob" % where)
                if not any(f.name == "registrationId" and f.kind.text() == "string" for f in codec.request):
                    raise DefinitionError("%s: a remove-listener request needs registrationId:string" % where)
        return self


def _require_single(codec, kind_text, what):
    fields = codec.response_fields
    if len(fields) != 1 or fields[0].kind.text() != kind_text:
        raise DefinitionError("%s: %s must be one %s field" % (codec.where, what, kind_text))
