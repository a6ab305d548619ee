"""Starting the client: what its command line gives it, that nobody waits
for it, and every way the start can fail. The copy always comes first,
whatever the start does."""

import unittest

import winekit
from harness import (AVX_BUILD, CHOSEN_BYTES, CLIENT, FOLDER, PLAIN_BUILD, TARGET, TWIN, LauncherTest)


class Client(LauncherTest):

    def test_what_the_client_receives(self):
        case = self.case()
        run = case.run(exe=TWIN)
        record = case.client_record()
        self.assertEqual(record["starts"], 1)
        # Wine quotes the name on the command line; the runtime's parsing
        # gives the client its own name and no arguments.
        self.assertEqual([record["argc"], record["argv0"]], ["1", CLIENT])
        self.assertEqual(record["cmdline"].strip('"'), CLIENT)
        self.assert_quiet_start(run, "client started")

    def test_nobody_waits_for_the_client(self):
        case = self.case()
        hold = case.root / "let-the-client-go"
        run = case.run(exe=TWIN, extra_env={"CLIENT_HOLD": winekit.windows_path(hold)}, wait_client=False)
        self.assert_exit_zero(run, "client still running")
        self.assertTrue(winekit.wait_for(lambda: "start" in case.client_lines()), "client never started")
        self.assertNotIn("end", case.client_lines(), "the launcher waited for the client")
        hold.touch()
        self.assertTrue(winekit.wait_for(lambda: "end" in case.client_lines()), "client did not finish")

    def test_failed_starts(self):
        def missing(case):
            pass

        def only_on_the_search_path(case):
            elsewhere = case.root / "on-path"
            elsewhere.mkdir()
            case.put_client(folder=elsewhere)
            return {"WINEPATH": winekit.windows_path(elsewhere)}

        def not_a_program(case):
            case.put(CLIENT, b"this is a text file, not a program\r\n")

        def empty_file(case):
            case.put(CLIENT, b"")

        def a_folder(case):
            case.put(CLIENT, FOLDER)

        for setup in (missing, only_on_the_search_path, not_a_program, empty_file, a_folder):
            name = setup.__name__.replace("_", " ")
            with self.subTest(name):
                case = self.case(name, client=False)
                run = case.run(exe=TWIN, extra_env=setup(case))
                self.assert_box_shown(run, name)
                self.assertEqual(case.client_lines(), [], f"{name}: a client ran")
                self.assertEqual(case.files()[TARGET], CHOSEN_BYTES, f"{name}: copy before the start")
                self.assert_exit_zero(run, name)

    def test_client_beside_the_program_but_not_in_the_current_folder(self):
        case = self.case(client=False)
        program_folder = case.root / "program"
        program_folder.mkdir()
        (program_folder / AVX_BUILD).write_bytes(b"the program folder's AVX build")
        (program_folder / PLAIN_BUILD).write_bytes(b"the program folder's plain build")
        case.put_client(folder=program_folder)
        run = case.run(exe=TWIN, program_folder=program_folder)
        self.assert_box_shown(run, "client beside the program")
        self.assertEqual(case.client_lines(), [])
        # Every name is the current folder's: the program's own is not consulted.
        self.assertEqual(case.files()[TARGET], CHOSEN_BYTES)
        self.assertFalse((program_folder / TARGET).exists(), "copied in the program's folder")
        self.assert_exit_zero(run, "client beside the program")

    def test_arguments_and_environment_change_nothing(self):
        plain = self.case("without")
        plain_run = plain.run(exe=TWIN)
        busy = self.case("with arguments and environment")
        busy_run = busy.run(exe=TWIN, args=["--help", "/?", PLAIN_BUILD, "-n", "korvane.dll"],
                            extra_env={"KORVANE": "korvane.dll-n", "AVX": "0", "CD": "C:\\",
                                       "WINEPATH": "C:\\windows"})

        def outcome(case, run):
            record = case.client_record()
            return {"files": case.files(),
                    "calls": [(c.name, [a.split(" ", 1)[-1] for a in c.args]) for c in run.calls
                              if c.name in ("fopen", "CopyFileA", "MessageBoxA")],
                    "client": (record["argc"], record["argv0"], record["flags"], record["show"]),
                    "exit": run.returncode}

        self.assertEqual(outcome(busy, busy_run), outcome(plain, plain_run))


if __name__ == "__main__":
    unittest.main()
