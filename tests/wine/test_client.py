"""Starting the client: what it receives, that nobody waits for it, and every
way the start can fail. The copy always comes first, whatever the start does."""

import unittest

import winekit
from winekit import this_machine_has_avx
from harness import (AVX_BUILD, AVX_BYTES, CLIENT, PLAIN_BUILD, PLAIN_BYTES, TARGET, TWIN, LauncherTest, winekit_path)

CHOSEN_BYTES = AVX_BYTES if this_machine_has_avx() else PLAIN_BYTES
STARTF_USESHOWWINDOW = 0x1
SW_HIDE = 0


class Client(LauncherTest):

    def prepared_case(self, client=True):
        case = self.case()
        case.put(AVX_BUILD, AVX_BYTES)
        case.put(PLAIN_BUILD, PLAIN_BYTES)
        if client:
            case.put_client()
        return case

    def test_what_the_client_receives(self):
        case = self.prepared_case()
        run = case.run(exe=TWIN)
        record = case.client_record()
        self.assertEqual(record["starts"], 1)
        # Wine quotes the name on the command line; the runtime's parsing
        # gives the client its own name and no arguments.
        self.assertEqual([record["argc"], record["argv0"]], ["1", CLIENT])
        self.assertEqual(record["cmdline"].strip('"'), CLIENT)
        # The start-up record holds the hide request and nothing else: no
        # other flag, no title, no desktop, no place, no console settings.
        self.assertEqual({key: record[key] for key in ("flags", "show", "desktop", "place", "console")},
                         {"flags": f"0x{STARTF_USESHOWWINDOW:x}", "show": str(SW_HIDE), "desktop": "",
                          "place": "0 0 0 0", "console": "0 0 0"})
        # Without a title of the launcher's, the client's is its own path.
        self.assertEqual(record["title"].lower(), winekit_path(case.folder / CLIENT).lower())
        self.assertEqual(record["cwd"].lower(), winekit_path(case.folder).lower())
        self.assertEqual(run.boxes, [])
        self.assert_exit_zero(run, "client started")

    def test_nobody_waits_for_the_client(self):
        case = self.prepared_case()
        hold = case.root / "let-the-client-go"
        run = case.run(exe=TWIN, extra_env={"CLIENT_HOLD": winekit_path(hold)}, wait_client=False)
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
            return {"WINEPATH": winekit_path(elsewhere)}

        def not_a_program(case):
            case.put(CLIENT, b"this is a text file, not a program\r\n")

        def empty_file(case):
            case.put(CLIENT, b"")

        def a_folder(case):
            case.put(CLIENT, "folder")

        for setup in (missing, only_on_the_search_path, not_a_program, empty_file, a_folder):
            name = setup.__name__.replace("_", " ")
            with self.subTest(name):
                self._case_name = name
                case = self.prepared_case(client=False)
                env = setup(case)
                run = case.run(exe=TWIN, extra_env=env)
                self.assert_one_failure_box(run, name)
                self.assertEqual(case.client_lines(), [], f"{name}: a client ran")
                self.assertEqual(case.files()[TARGET], CHOSEN_BYTES, f"{name}: copy before the start")
                self.assert_exit_zero(run, name)

    def test_client_beside_the_program_but_not_in_the_current_folder(self):
        case = self.prepared_case(client=False)
        program_folder = case.root / "program"
        program_folder.mkdir()
        (program_folder / AVX_BUILD).write_bytes(b"the program folder's AVX build")
        (program_folder / PLAIN_BUILD).write_bytes(b"the program folder's plain build")
        case.put_client(folder=program_folder)
        run = case.run(exe=TWIN, program_folder=program_folder)
        self.assert_one_failure_box(run, "client beside the program")
        self.assertEqual(case.client_lines(), [])
        # Every name is the current folder's: the program's own is not consulted.
        self.assertEqual(case.files()[TARGET], CHOSEN_BYTES)
        self.assertFalse((program_folder / TARGET).exists(), "copied in the program's folder")
        self.assert_exit_zero(run, "client beside the program")

    def test_arguments_and_environment_change_nothing(self):
        plain = self.prepared_case()
        plain_run = plain.run(exe=TWIN)
        self._case_name = "with arguments"
        busy = self.prepared_case()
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
