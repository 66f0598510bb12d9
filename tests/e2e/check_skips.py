"""The harness's word on a case that could not run: never a pass. A real
case run on a machine without its tools (the weston case, with a PATH that
holds none of them) and small cases of this script's own that pass, skip and
fail, each run as ctest runs them, with and without CI=true:

  - every case passed: 0;
  - one could not run: the skip code (ctest's "Not Run"), naming why;
  - under CI, one could not run: 1, naming what was missing;
  - one failed: 1, whatever else happened.
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import kestrovane_e2e as e2e  # noqa: E402

CASES = '''
import unittest
import kestrovane_e2e as e2e

class Cases(unittest.TestCase):
    def test_passes(self):
        self.assertTrue(True)
{extra}

if __name__ == "__main__":
    e2e.main()
'''
SKIPS = '''
    def test_could_not_run(self):
        self.skipTest("the stand-in tool is not installed")
'''
FAILS = '''
    def test_fails(self):
        self.fail("a real fault")
'''


class HarnessSkips(unittest.TestCase):
    def run_case_file(self, path, ci, path_variable=None):
        env = {k: v for k, v in os.environ.items() if k != "CI"}
        env["PYTHONPATH"] = HERE
        # The program is never started by these cases.
        env["KESTROVANE_BIN"] = "/bin/true"
        if ci:
            env["CI"] = "true"
        if path_variable is not None:
            env["PATH"] = path_variable
        done = subprocess.run([sys.executable, "-B", path], env=env, capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_a_case_without_its_tools_is_not_a_pass(self):
        with tempfile.TemporaryDirectory() as empty:
            for ci, code, said in ((False, e2e.SKIPPED, "NOT RUN"), (True, 1, "could not run under CI")):
                with self.subTest(ci=ci):
                    got, output = self.run_case_file(os.path.join(HERE, "test_weston.py"), ci, path_variable=empty)
                    self.assertEqual(got, code, output)
                    self.assertIn(said, output)
                    self.assertIn("weston", output.split(said, 1)[1], "the missing tool is not named")

    def test_the_exit_code_tells_passed_not_run_and_failed(self):
        table = [
            # the module's extra cases, CI, exit code, what the output holds
            ("", False, 0, "OK"),
            ("", True, 0, "OK"),
            (SKIPS, False, e2e.SKIPPED, "NOT RUN: 1 case(s) could not run: the stand-in tool is not installed"),
            (SKIPS, True, 1, "FAIL: 1 case(s) could not run under CI: the stand-in tool is not installed"),
            (FAILS, False, 1, "a real fault"),
            (SKIPS + FAILS, False, 1, "a real fault"),
            (SKIPS + FAILS, True, 1, "a real fault"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            for extra, ci, code, said in table:
                with self.subTest(extra=extra.strip().splitlines()[0] if extra else "passes only", ci=ci):
                    path = os.path.join(folder, "cases.py")
                    with open(path, "w") as f:
                        f.write(CASES.format(extra=extra))
                    got, output = self.run_case_file(path, ci)
                    self.assertEqual(got, code, output)
                    self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
