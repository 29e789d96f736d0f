"""The README's examples of writing run as they stand."""

from __future__ import annotations

import re
from pathlib import Path

README = Path(__file__).resolve().parents[2] / "README.md"


def test_the_writing_examples_run(tmp_path, monkeypatch):
    text = README.read_text(encoding="utf-8")
    section = text[text.index("### Writing") :]
    section = section[: section.index("\n### ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    assert len(blocks) >= 2
    monkeypatch.chdir(tmp_path)
    exec(compile("\n".join(blocks), "README.md", "exec"), {})
    assert (tmp_path / "out.bufr").stat().st_size > 0
