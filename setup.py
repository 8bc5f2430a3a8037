"""Builds the single extension module `vemto` with CMake."""
import glob
import os
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        build_dir = os.environ.get("VEMTO_CMAKE_BUILD_DIR", os.path.join(HERE, "build", "cmake"))
        # Each CMake build folder (plain, sanitizer) has its own output, copied to where setuptools
        # expects the extension: a shared output folder would hand one build's module to the other.
        out_dir = os.path.join(build_dir, "out")
        os.makedirs(out_dir, exist_ok=True)
        # The build's options are CMake's own, passed through as given:
        #   CMAKE_ARGS="-DPYRT_SHORTCUTS=OFF" pip install .
        cfg = [
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DVEMTO_OUTPUT_DIR=" + out_dir,
            "-DCMAKE_BUILD_TYPE=Release",
        ] + shlex.split(os.environ.get("CMAKE_ARGS", ""))
        subprocess.check_call(["cmake", "-S", HERE, "-B", build_dir] + cfg)
        jobs = str(os.cpu_count() or 4)
        subprocess.check_call(["cmake", "--build", build_dir, "-j", jobs])
        built = glob.glob(os.path.join(out_dir, ext.name + ".*"))
        if len(built) != 1:
            raise RuntimeError("expected one built module in {}, found {}".format(out_dir, built))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(built[0], target)


setup(ext_modules=[Extension("vemto", sources=[])], cmdclass={"build_ext": CMakeBuild})
