"""package_files: a package's files as they land in the install folder."""

import io
import os
import shutil
import tarfile
import tempfile
import unittest
import zipfile

import records  # noqa: F401  (the path set-up)
from ansible_collections.flintmere.fleet.plugins.filter.run_record import package_files

FILES = ["FW/README.txt", "FW/a.img", "flintmere.exe", "simvendor.dll"]


class PackageFilesTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def test_zip_and_tar(self):
        zip_path = os.path.join(self.tmp, "p-win32.zip")
        with zipfile.ZipFile(zip_path, "w") as z:
            z.writestr("p-win32/", "")
            for name in FILES:
                z.writestr("p-win32/" + name, "x")
        tar_path = os.path.join(self.tmp, "p-linux.tar.gz")
        with tarfile.open(tar_path, "w:gz") as t:
            t.addfile(tarfile.TarInfo("p-linux"))
            for name in FILES:
                info = tarfile.TarInfo("p-linux/" + name)
                info.size = 1
                t.addfile(info, io.BytesIO(b"x"))
        self.assertEqual(package_files(zip_path), FILES)
        self.assertEqual(package_files(tar_path), FILES)


if __name__ == "__main__":
    unittest.main()
