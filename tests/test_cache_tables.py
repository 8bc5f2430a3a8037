"""The cache tables: pyrt/memo.h's for the runtime, and one at the head of each module file that holds a
cache. Every row names the tests that show its invalidation; each of them must be a test the suite
collects, wherever its file lives."""
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path

import pytest

ROOT = next(p for p in Path(__file__).resolve().parents if (p / "src" / "pyrt" / "memo.h").is_file())
COLUMNS = ["cache", "key", "references it borrows", "what invalidates it", "the test that shows the invalidation"]
# A table starts at its header row: the column names, as comment text, split by "|".
HEADER = re.compile(r"^//\s*" + r"\s*\|\s*".join(re.escape(c) for c in COLUMNS) + r"\s*$")
SEPARATOR = re.compile(r"^//\s*-+(\+-+)+\s*$")
TEST_NAME = re.compile(r"\btest_\w+")


class TableError(Exception):
    pass


@dataclass
class Row:
    line: int
    cache: str
    tests: list = field(default_factory=list)


def read_tables(text):
    """The tables in a C++ source: for each, the line of its header and its rows. A row begins where
    its first cell does not start with a space; the lines below it that do continue it."""
    lines = text.splitlines()
    tables = []
    i = 0
    while i < len(lines):
        if not HEADER.match(lines[i]):
            i += 1
            continue
        header, rows = i + 1, []
        i += 1
        if i < len(lines) and SEPARATOR.match(lines[i]):
            i += 1
        while i < len(lines) and lines[i].startswith("//") and "|" in lines[i]:
            cells = lines[i][3:].split("|")
            if len(cells) != len(COLUMNS):
                raise TableError("line {}: {} cells, not {}".format(i + 1, len(cells), len(COLUMNS)))
            if cells[0].strip() and not cells[0].startswith(" "):
                rows.append(Row(i + 1, cells[0].strip()))
            elif not rows:
                raise TableError("line {}: continues no row".format(i + 1))
            rows[-1].tests += TEST_NAME.findall(cells[-1])
            i += 1
        if not rows:
            raise TableError("line {}: a table without rows".format(header))
        tables.append((header, rows))
    return tables


def problems(tables, suite):
    """What the rows cite that the suite lacks, and rows citing nothing: one text each."""
    found = []
    for where, rows in tables:
        for row in rows:
            if not row.tests:
                found.append("{}:{}: {} names no test".format(where, row.line, row.cache))
            found += ["{}:{}: {} names {}, which the suite does not have".format(where, row.line, row.cache, t)
                      for t in row.tests if t not in suite]
    return found


@pytest.fixture(scope="module")
def suite():
    """The names of the test functions the whole suite collects, soak runs included."""
    run = subprocess.run(
        [sys.executable, "-m", "pytest", "--collect-only", "-q", "-m", "", "-p", "no:cacheprovider",
         str(ROOT / "tests")],
        cwd=str(ROOT), stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    assert run.returncode == 0, run.stdout + run.stderr
    names = {line.split("[", 1)[0].rsplit("::", 1)[-1] for line in run.stdout.splitlines() if "::" in line}
    assert "test_every_cache_table_names_tests_the_suite_has" in names, run.stdout
    return names


def test_every_cache_table_names_tests_the_suite_has(suite):
    sources = sorted(p for p in (ROOT / "src").rglob("*") if p.suffix in (".h", ".cpp"))
    tables = {p.relative_to(ROOT): read_tables(p.read_text()) for p in sources}
    tables = {path: found for path, found in tables.items() if found}
    assert Path("src/pyrt/memo.h") in tables
    # The runtime's caches are in memo.h's table; a module file describes its own caches.
    holding = [p.relative_to(ROOT) for p in sources
               if "vemto" in p.relative_to(ROOT).parts and re.search(r"\bMemo<", p.read_text())]
    assert holding and [p for p in holding if p not in tables] == []
    assert problems([("{}:{}".format(path, line), rows) for path, found in tables.items()
                     for line, rows in found], suite) == []


TABLE = """\
// clang-format off
// cache  | key   | references it borrows | what invalidates it | the test that shows the invalidation
// -------+-------+-----------------------+---------------------+-------------------------------------
// first  | A:    | none                  | a change            | test_one,
//  (kept | a, b  |                       |                     | test_two (a case)
//  long) |       |                       |                     |
// second | B: c  | none                  | never               | (no test)
// clang-format on
"""


def test_the_table_reader_tells_a_missing_test_from_a_cited_one():
    [(header, rows)] = read_tables("// A cache.\n" + TABLE)
    assert header == 3 and [(r.line, r.cache, r.tests) for r in rows] == [
        (5, "first", ["test_one", "test_two"]), (8, "second", [])]
    assert problems([("memo.h:3", rows)], {"test_one"}) == [
        "memo.h:3:5: first names test_two, which the suite does not have",
        "memo.h:3:8: second names no test"]
    assert read_tables(TABLE.replace("// cache ", "// kind  ")) == []
    with pytest.raises(TableError, match="line 4: 4 cells"):
        read_tables(TABLE.replace("| none                  | a change", "| none a change"))
    with pytest.raises(TableError, match="line 4: continues no row"):
        read_tables(TABLE.replace("// first  |", "//  first |"))
