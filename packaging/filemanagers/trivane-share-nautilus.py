"""Adds "Share with Trivane" to the file manager's context menu of files and folders.

It hands the selection to trivane-share, which passes it to the running program or starts it."""
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus  # noqa: E402


def _local_paths(files):
    paths = []
    for item in files:
        location = item.get_location()
        path = location.get_path() if location is not None else None
        if path:
            paths.append(path)
    return paths


class TrivaneShareMenu(GObject.GObject, Nautilus.MenuProvider):
    def _share(self, _menu, paths):
        # An argument list, never a shell line: paths may hold any character.
        subprocess.Popen(["trivane-share", "--", *paths], start_new_session=True)

    def get_file_items(self, *args):
        # Version 4 passes only the files; version 3 passes the window first.
        paths = _local_paths(args[-1])
        if not paths:
            return []
        item = Nautilus.MenuItem(
            name="TrivaneShareMenu::Share",
            label="Share with Trivane",
            tip="Send Selected Files to Trivane",
            icon="trivane",
        )
        item.connect("activate", self._share, paths)
        return [item]
