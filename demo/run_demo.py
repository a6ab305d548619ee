"""The launcher's main job, shown on this machine.

This machine runs only 64-bit Windows programs (through Wine), so the demo
runs the 64-bit build of the launcher, made from the same sources as the
32-bit product. It lays out a sample folder, runs the launcher there and
says what happened; then it takes the client away, runs it again, saves a
picture of the message box that a user then sees, and closes the box.

    run_demo.py [BUILD_DIR]     (default: build/windows-x64)

scripts/demo.sh runs it, with tools/ (winekit) on PYTHONPATH.
"""

import shutil
import subprocess
import sys
from pathlib import Path

import winekit

ROOT = Path(__file__).resolve().parent.parent

BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build" / "windows-x64"
DEMO = ROOT / "build" / "demo"
PREFIX = DEMO / "prefix"
TWIN = BUILD / "dravelin.exe"
PRODUCT = ROOT / "build" / "windows-x86" / "dravelin.exe"
SAMPLE_CLIENT = BUILD / "demo" / "sample_client.exe"
BOX_READER = BUILD / "tests" / "fixtures" / "box_reader.exe"
SCREENSHOT = DEMO / "message-box.png"

AVX_SAMPLE = b"korvane.dll sample build: the one for processors with AVX\r\n"
PLAIN_SAMPLE = b"korvane.dll sample build: the one for processors without AVX\r\n"
DESKTOP = (640, 400)


def say(text=""):
    print(text, flush=True)


def prepare_prefix(display):
    if not (PREFIX / "system.reg").exists():
        say("Setting up Wine for the demo (only the first time; this takes 15 to 30 seconds)...")
        winekit.make_prefix(PREFIX)
        # Wine's own desktop in a window, so the message box gets a title bar.
        winekit.reg_add(PREFIX, r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
        winekit.reg_add(PREFIX, r"HKCU\Software\Wine\Explorer\Desktops", "Default", "%dx%d" % DESKTOP)
        winekit.wait_server(PREFIX)
    say("Starting Wine...")
    winekit.start_server(PREFIX, display=display)


def sample_folder(name, with_client):
    folder = DEMO / name
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir(parents=True)
    (folder / "korvane.dll-a").write_bytes(AVX_SAMPLE)
    (folder / "korvane.dll-n").write_bytes(PLAIN_SAMPLE)
    shutil.copyfile(TWIN, folder / "dravelin.exe")
    if with_client:
        shutil.copyfile(SAMPLE_CLIENT, folder / "dravelin-client.exe")
    return folder


def launch(folder, display):
    return subprocess.Popen([winekit.WINE, "dravelin.exe"], cwd=folder, env=winekit.wine_env(PREFIX, display=display),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main_road(display):
    folder = sample_folder("sample", with_client=True)
    say(f"\nSample folder: {folder}")
    say("  korvane.dll-a, korvane.dll-n (two small sample builds), dravelin-client.exe (a sample client)")
    say("Running dravelin.exe there...")
    code = launch(folder, display).wait(timeout=120)
    note = folder / "client-started.txt"
    winekit.wait_for(note.exists, timeout=30)

    target = folder / "korvane.dll"
    held = target.read_bytes() if target.exists() else None
    chosen = {AVX_SAMPLE: "korvane.dll-a", PLAIN_SAMPLE: "korvane.dll-n"}.get(held)
    if chosen == "korvane.dll-a":
        say("  The probe found that this processor and system can run AVX code, so it chose korvane.dll-a.")
    elif chosen == "korvane.dll-n":
        say("  The probe found that AVX code cannot run here, so it chose korvane.dll-n.")
    if chosen:
        say(f"  korvane.dll now holds a copy of {chosen}: \"{held.decode().strip()}\"")
    else:
        say("  korvane.dll was not put in place.")
    if note.exists():
        say(f"  The client started: {note.read_text().strip()}")
    else:
        say("  The client did not start.")
    say(f"  dravelin.exe ended with exit code {code}.")
    return code == 0 and chosen is not None and note.exists()


def failure_road(display):
    folder = sample_folder("without-client", with_client=False)
    say(f"\nThe same folder without the client: {folder}")
    say("Running dravelin.exe there; it shows its message box and waits...")
    launcher = launch(folder, display)
    env = winekit.wine_env(PREFIX, display=display)
    report = winekit.read_box(BOX_READER, env, "none")
    if report.get("boxes") != "1":
        say("  No message box appeared.")
        launcher.kill()
        return False
    say(f"  Message box: caption \"{report['title']}\", text \"{report['text']}\"")
    save_screenshot(display, report)
    winekit.read_box(BOX_READER, env, "click")
    code = launcher.wait(timeout=60)
    say(f"  Closed it with its button; dravelin.exe ended with exit code {code}.")
    return code == 0


def save_screenshot(display, report):
    """The box with its title bar and a margin of the desktop around it."""
    left, top, right, bottom = (int(v) for v in report["box_rect"].split())
    margin = 24
    x, y = max(left - margin, 0), max(top - margin, 0)
    width = min(right + margin, DESKTOP[0]) - x
    height = min(bottom + margin, DESKTOP[1]) - y
    subprocess.run(["import", "-display", display, "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                    "+repage", str(SCREENSHOT)], check=True, stderr=subprocess.DEVNULL)
    say(f"  Saved a screenshot of it: {SCREENSHOT}")


def main():
    DEMO.mkdir(parents=True, exist_ok=True)
    say("dravelin.exe, the 32-bit product: "
        f"{PRODUCT} ({PRODUCT.stat().st_size} bytes)" if PRODUCT.exists() else "The 32-bit product is not built.")
    say(f"This machine runs 64-bit Windows programs only, so the demo runs its 64-bit build: {TWIN}")
    with winekit.Xvfb("%dx%dx24" % DESKTOP) as xvfb:
        try:
            prepare_prefix(xvfb.display)
            ok = main_road(xvfb.display)
            ok = failure_road(xvfb.display) and ok
        finally:
            winekit.stop_server(PREFIX)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
