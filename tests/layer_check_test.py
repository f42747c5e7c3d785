#!/usr/bin/env python3
"""The layer check: the real tree passes, and each deliberate violation fails it."""

from __future__ import annotations

import importlib.util
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
CHECK = SOURCE_DIR / "tools" / "check_layers.py"

loader_spec = importlib.util.spec_from_file_location("check_layers", CHECK)
check_layers = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(check_layers)

# A small tree that keeps every rule.
CLEAN_TREE = {
    "base/text.h": "#pragma once\n",
    "protocol/reply.h": '#pragma once\n#include <string>\n#include "base/text.h"\n',
    "protocol/reply.cpp": '#include "protocol/reply.h"\n',
    "drive/drive.h": '#pragma once\n#include "net/kit.h"\n#include "protocol/reply.h"\n',
    # Per-thread and constant state is no host to fetch; members and locals are no globals.
    "exchange/context.cpp": ("namespace nolvik {\nnamespace {\nthread_local int t_depth = 0;\n"
                             "constexpr int kMax = 3;\n}\nstruct Lane {\n  int attempt = 1;\n};\n"
                             "void F() { int local = 0; }\n}\n"),
    # The kit keeps its pool: it is shared by every link, not the library's.
    "net/kit.cpp": "namespace nolvik::kit {\nPool* g_pool = nullptr;\n}\n",
    "net/kit.h": "#pragma once\n// The library instance, App(), hears the drives, not the kit.\n",
    "library/instance.h": '#pragma once\n#include "drive/drive.h"\nclass LibraryInstance;\n',
    "library/instance.cpp": '#include "library/instance.h"\nLibraryInstance& App();\n',
    "api/settings.cpp": '#include "library/instance.h"\nvoid F() { App(); }\n',
    "api/catalogue/rows.def": "ROW(A, \"AC\")\n" * 700,
    "nolvik.map": "{ global: *; };\n",
}


def write_tree(root: Path, files: dict[str, str]) -> None:
    for rel, text in files.items():
        path = root / "src" / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class LayerCheck(unittest.TestCase):
    def test_the_real_tree_keeps_its_layers(self):
        run = subprocess.run([sys.executable, str(CHECK), "--root", str(SOURCE_DIR)],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), CLEAN_TREE)
            self.assertEqual(check_layers.check(Path(tmp)), [])

    def test_each_violation_fails(self):
        cases = [
            ("an include of a higher layer", "drive/drive.cpp",
             '#include "drive/drive.h"\n#include "exchange/engine.h"\n',
             'drive includes "exchange/engine.h" of the higher layer exchange'),
            ("an include from base upward", "base/text.cpp", '#include "store/ini.h"\n',
             "of the higher layer store"),
            ("protocol including a lower layer other than base", "protocol/frame.cpp",
             '#include "net/kit.h"\n', 'protocol includes "net/kit.h"; only base is allowed'),
            ("protocol including the public header", "protocol/frame.cpp",
             '#include "nolvik.h"\n', 'protocol includes "nolvik.h"; only base is allowed'),
            ("the instance named below library", "exchange/engine.cpp",
             "int Retries() { return App().retry_count; }\n",
             "exchange names the process-wide instance (App())"),
            ("the process-wide values named below library", "drive/drive.cpp",
             "bool Tcp() { return G().connection_mode != 0; }\n",
             "drive names the process-wide instance (G())"),
            ("the exchange's host fetched below library", "exchange/attempt.cpp",
             "int Retries() { return Host().Settings().retries; }\n",
             "exchange names the process-wide instance (Host())"),
            ("the library's exchange context fetched below library", "drive/drive.cpp",
             "void Send() { Exchange().errors.Set(1, \"\", \"\"); }\n",
             "drive names the process-wide instance (Exchange())"),
            ("a registration of the host below library", "exchange/context.cpp",
             "void SetExchangeHost(DriveAccess* host);\n",
             "exchange names the process-wide instance (SetExchangeHost)"),
            ("a global the exchange would fetch its host from", "exchange/context.cpp",
             "namespace nolvik {\nnamespace {\nstd::atomic<DriveAccess*> g_host{nullptr};\n}\n}\n",
             "exchange keeps global state (g_host)"),
            ("a global in the drive layer", "drive/drive_set.cpp",
             "namespace nolvik {\nDriveSet* g_current = nullptr;\n}\n",
             "drive keeps global state (g_current)"),
            ("the instance's class named below library", "net/kit.cpp",
             "class LibraryInstance;\n", "net names the process-wide instance (LibraryInstance)"),
            ("a global in the store", "store/port_list.cpp",
             "namespace nolvik {\nnamespace {\nstd::mutex g_port_list_mu;\n}\n}\n",
             "store keeps global state (g_port_list_mu)"),
            ("a source file over the limit", "store/ini.cpp", "// x\n" * 601,
             "601 lines, more than 600"),
            ("a header over the limit", "net/kit.h", "#pragma once\n" + "// x\n" * 600,
             "601 lines, more than 600"),
            ("a file outside every layer", "transport/frame.cpp", "int x;\n",
             "not in a layer folder"),
        ]
        for name, rel, text, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                write_tree(Path(tmp), {**CLEAN_TREE, rel: text})
                problems = check_layers.check(Path(tmp))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])
                self.assertTrue(problems[0].startswith(f"src/{rel}"), problems[0])
                run = subprocess.run([sys.executable, str(CHECK), "--root", tmp],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, 1, run.stderr)

    def test_the_server_keeps_its_layers(self):
        clean = {
            "core/core.h": '#pragma once\n#include "nolvik.h"\n#include "core/model.h"\n',
            "http/api.cpp": '#include "http/api.h"\n#include "core/core.h"\n',
            "mqtt/node.cpp": '#include "core/core.h"\n',
            "main.cpp": '#include "http/server.h"\n#include "mqtt/node.h"\n',
            "tests/test_api.cpp": '#include "base/text.h"\n',
        }
        cases = [
            ("http including mqtt", "http/metrics.cpp", '#include "mqtt/node.h"\n',
             'http includes "mqtt/node.h" of the layer mqtt'),
            ("core including http", "core/feed.cpp", '#include "http/api.h"\n',
             'core includes "http/api.h" of the layer http'),
            ("the library's internals", "core/lane.cpp", '#include "exchange/batch.h"\n',
             "of the library's internals"),
            ("a file over the limit", "http/api.cpp", "int x;\n" * 601, "601 lines, more than 600"),
            ("a file outside every layer", "poller/lane.cpp", "int x;\n", "not in a layer folder"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), CLEAN_TREE)
            for rel, text in clean.items():
                (Path(tmp) / "server" / rel).parent.mkdir(parents=True, exist_ok=True)
                (Path(tmp) / "server" / rel).write_text(text)
            self.assertEqual(check_layers.check_server(Path(tmp)), [])
        for name, rel, text, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                write_tree(Path(tmp), CLEAN_TREE)
                for r, t in {**clean, rel: text}.items():
                    (Path(tmp) / "server" / r).parent.mkdir(parents=True, exist_ok=True)
                    (Path(tmp) / "server" / r).write_text(t)
                problems = check_layers.check_server(Path(tmp))
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(expected, problems[0])
                self.assertTrue(problems[0].startswith(f"server/{rel}"), problems[0])

    def test_a_new_layer_is_one_name_in_the_list(self):
        with tempfile.TemporaryDirectory() as tmp:
            write_tree(Path(tmp), {**CLEAN_TREE, "monitor/tap.h": '#include "net/kit.h"\n'})
            self.assertIn("not in a layer folder", check_layers.check(Path(tmp))[0])
            layers = list(check_layers.LAYERS)
            check_layers.LAYERS.insert(check_layers.LAYERS.index("net") + 1, "monitor")
            try:
                self.assertEqual(check_layers.check(Path(tmp)), [])
            finally:
                check_layers.LAYERS[:] = layers


if __name__ == "__main__":
    unittest.main()
