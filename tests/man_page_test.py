"""man/program_page.py on a small program whose help has every shape the tools' help has:
a wrapped entry, a subcommand with its lists, a file with a list and a closing note, exit
codes, and a --version of two lines."""

import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

GENERATOR = Path(__file__).resolve().parents[1] / "man" / "program_page.py"

HELP = """Frobs drives on loopback addresses.
Usage: frob [OPTIONS] [SUBCOMMAND]

Options:
  -h,--help                   Print this help
  --watch INT:INT in [10 - 3600000]
                              Repeat every MS milliseconds
                              until q

Subcommands:
exec
  Execute commands and print each reply
  Positionals:
    commands TEXT ... REQUIRED  Commands, e.g. AC25 VE
  Options:
    --node INT                  Drive to address

Files:
  ~/.config/frob.conf
    defaults, one per line;
    keys in any case:
      drive = ADDRESS   a drive
    Its mode applies everywhere.
  The library keeps its own store.

Exit codes:
  0    success
  2    bad arguments
"""

INCLUDE = """[NAME]
frob \\- frob drives

[DESCRIPTION]
.B frob
frobs.

[EXAMPLES]
.TP
.B frob exec VE
Ask for VE.
"""


class ProgramPageTest(unittest.TestCase):
    def test_sections_keep_their_parts_apart_and_in_order(self) -> None:
        with tempfile.TemporaryDirectory() as work:
            program = Path(work) / "frob"
            (Path(work) / "help.txt").write_text(HELP)
            program.write_text('#!/bin/sh\nif [ "$1" = --version ]; then\n'
                               '  echo "frob 1.2.3"; echo "libfrob 1.2.3"\nelse\n'
                               f'  cat "{work}/help.txt"\nfi\n')
            program.chmod(program.stat().st_mode | stat.S_IXUSR)
            include = Path(work) / "frob.h2m"
            include.write_text(INCLUDE)
            output = Path(work) / "frob.1"
            subprocess.run([sys.executable, str(GENERATOR), str(program), str(include),
                            str(output), "--date", "2026-01-01"], check=True, timeout=30)
            page = output.read_text()
        self.assertTrue(page.split("\n")[1].startswith(
            '.TH FROB "1" "2026-01-01" "frob 1.2.3" "User Commands"'), page)
        self.assertNotIn("libfrob", page, "only the version's first line")
        self.assertNotIn("Frobs drives on loopback", page, "the include's description only")
        self.assertEqual(page.count("\n.SH "), 8, page)  # NAME to EXAMPLES
        expected = [
            ".SH SYNOPSIS\n.B frob\n[OPTIONS] [SUBCOMMAND]\n",
            ".TP\n\\fB\\-\\-watch INT:INT in [10 \\- 3600000]\\fR\n"
            "Repeat every MS milliseconds until q\n",
            ".SS exec\n.PP\nExecute commands and print each reply\n.PP\nPositionals:\n.RS\n"
            ".TP\n\\fBcommands TEXT ... REQUIRED\\fR\nCommands, e.g. AC25 VE\n.RE\n"
            ".PP\nOptions:\n.RS\n.TP\n\\fB\\-\\-node INT\\fR\nDrive to address\n.RE\n",
            ".SH FILES\n.TP\n\\fB~/.config/frob.conf\\fR\ndefaults, one per line; keys in any "
            "case:\n.RS\n.TP\n\\fBdrive = ADDRESS\\fR\na drive\n.RE\n.IP\nIts mode applies "
            "everywhere.\n.PP\nThe library keeps its own store.\n",
            '.SH "EXIT STATUS"\n.TP\n\\fB0\\fR\nsuccess\n.TP\n\\fB2\\fR\nbad arguments\n',
            ".SH EXAMPLES\n.TP\n.B frob exec VE\nAsk for VE.\n",
        ]
        for part in expected:
            with self.subTest(part=part.split("\n")[0]):
                self.assertIn(part, page)
        order = [page.index(s) for s in (".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION",
                                         ".SH OPTIONS", ".SH SUBCOMMANDS", '.SH "EXIT STATUS"',
                                         ".SH FILES", ".SH EXAMPLES")]
        self.assertEqual(order, sorted(order))


if __name__ == "__main__":
    unittest.main()
