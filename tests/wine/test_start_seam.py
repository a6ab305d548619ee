"""startClient() beside a stand-in for CreateProcessA (start_client_test.cpp):
the whole start-up record it passes, which no relay trace shows."""

import os
import subprocess
import unittest

import winekit
from harness import PREFIX

START_CLIENT_TEST = os.environ["START_CLIENT_TEST"]


class StartClientSeam(unittest.TestCase):

    def test_the_start_up_record(self):
        done = subprocess.run([winekit.WINE, START_CLIENT_TEST], env=winekit.wine_env(PREFIX),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=120, text=True)
        self.assertEqual(done.stdout.splitlines()[-1:], ["passed"], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout)


if __name__ == "__main__":
    unittest.main()
