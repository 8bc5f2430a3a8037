"""Builds the single extension module `vemto` with CMake."""
import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        out_dir = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build_dir = os.environ.get("VEMTO_CMAKE_BUILD_DIR", os.path.join(HERE, "build", "cmake"))
        os.makedirs(build_dir, exist_ok=True)
        cfg = [
            "-DPython3_EXECUTABLE=" + sys.executable,
            "-DVEMTO_OUTPUT_DIR=" + out_dir,
            "-DCMAKE_BUILD_TYPE=" + os.environ.get("VEMTO_BUILD_TYPE", "Release"),
            "-DVEMTO_SANITIZE=" + ("ON" if os.environ.get("VEMTO_SANITIZE") else "OFF"),
        ]
        subprocess.check_call(["cmake", "-S", HERE, "-B", build_dir] + cfg)
        jobs = str(os.cpu_count() or 4)
        subprocess.check_call(["cmake", "--build", build_dir, "-j", jobs])


setup(ext_modules=[Extension("vemto", sources=[])], cmdclass={"build_ext": CMakeBuild})
