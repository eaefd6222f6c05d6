#!/usr/bin/env python3
"""Tests of the test member's codec definition reader."""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import member_codegen as g  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "tests", "data", "examples.codecs")
FALLBACK = os.path.join(HERE, "fallback.codecs")


def write(text):
    f = tempfile.NamedTemporaryFile("w", suffix=".codecs", delete=False)
    f.write(text)
    f.close()
    return f.name


class MemberCodegenTest(unittest.TestCase):
    def test_reads_the_documented_examples(self):
        defs = g.load([EXAMPLES], None)
        ping = defs.codecs[0x000F]
        self.assertTrue(ping.retryable)
        self.assertEqual(ping.response_type, 100)
        self.assertEqual(defs.codecs[0x0004].events, [200, 201, 202])
        self.assertTrue(defs.codecs[0x011E].remove_listener)
        self.assertEqual([f.name for f in defs.codecs[0x0101].request],
                         ["name", "key", "value", "threadId", "ttl"])
        self.assertEqual(defs.responses[108].fields[0].kind.cpp(),
                         "std::vector<std::pair<Address, std::vector<int32_t>>>")
        self.assertEqual(defs.responses[105].fields[0].kind.cpp(), "std::optional<Bytes>")
        self.assertEqual(defs.events[202].struct(), "MemberAttributeChangeEvent")

    def test_shared_definitions_win_over_the_fallback(self):
        shared = write("response 100 Void\ncodec ClientPing 0x000F -> 100\n")
        defs = g.load([shared], FALLBACK)
        self.assertFalse(defs.codecs[0x000F].retryable)
        self.assertIn(0x0101, defs.codecs)

    def test_continuation_lines_join_a_statement(self):
        path = write("response 100 Void\ncodec A 0x0100 -> 100\n  request a:int32\n    b:string?\n")
        defs = g.load([path], None)
        self.assertEqual([f.kind.text() for f in defs.codecs[0x0100].request], ["int32", "string?"])

    def test_leaves_out_codecs_with_unknown_references(self):
        warnings = []
        path = write("response 100 Void\ncodec A 0x0100 -> 104\ncodec B 0x0101 -> 100 listener 299\n"
                     "codec C 0x0102 -> 100\n")
        defs = g.load([path], None, warn=warnings.append)
        self.assertEqual(sorted(defs.codecs), [0x0102])
        self.assertEqual(len(warnings), 2)

    def test_codec_specific_response_fields(self):
        path = write("response 101 Bool response:bool\ncodec A 0x0100 -> 101\n  response removed:bool\n")
        defs = g.load([path], None)
        self.assertEqual(defs.codecs[0x0100].response[0].name, "removed")

    def test_refuses_bad_definitions(self):
        cases = [
            "response 100 Void\nresponse 100 Again\n",              # duplicate
            "response 101 Bool response:boolean\n",                 # unknown kind
            "response 101 Bool response:list<int32\n",              # unbalanced
            "response 100 Void\ncodec A 0x0100 -> 100 remove-listener\n  request name:string\n",
            "  request a:int32\n",                                   # continuation first
            "whatever 1 2\n",
        ]
        for text in cases:
            with self.subTest(text=text):
                with self.assertRaises(g.DefinitionError):
                    g.load([write(text)], None)

    def test_generates_both_files(self):
        out = tempfile.mkdtemp()
        self.assertEqual(g.main(["--out-dir", out, "--fallback", FALLBACK]), 0)
        header = open(os.path.join(out, "member", "codec", "MemberCodecs.h")).read()
        self.assertIn("struct MapPutRequest {", header)
        self.assertIn("do not edit", header)


if __name__ == "__main__":
    unittest.main()
