"""A failing engine call raises with its own messages only, and nothing
reaches stdout (fd 1) or the working folder, even a read-only one."""
import os
import stat
import subprocess
import sys
import textwrap

SCRIPT = textwrap.dedent("""
    import nurv
    rates = nurv.RateCurve("2026-12-21", [0.0195, 0.0215, 0.0246], ["1M", "1Y", "5Y"], deposits=2)
    messages = []
    for build in (
        lambda: nurv.CreditCurve(rates, [0.05, 0.001], ["2027-06-20", "2030-12-20"], effective_date="2026-12-20"),
        lambda: nurv.RateCurve("2026-12-21", [0.02, -1.0], ["1M", "2Y"], deposits=1),
    ):
        try:
            build()
        except nurv.CurveBuildError as e:
            messages.append(str(e))
    import sys
    sys.stderr.write("\\n=====\\n".join(messages))
""")


def test_failures_print_nothing_and_write_nothing(tmp_path):
    work = tmp_path / "readonly"
    work.mkdir()
    work.chmod(stat.S_IRUSR | stat.S_IXUSR)
    env = {k: v for k, v in os.environ.items() if k != "ZELCDS_LOG_FILE"}
    try:
        proc = subprocess.run([sys.executable, "-c", SCRIPT], cwd=work, capture_output=True, text=True,
                              timeout=120, env=env)
        assert proc.returncode == 0, proc.stderr
        assert proc.stdout == ""
        assert os.listdir(work) == []
    finally:
        work.chmod(stat.S_IRWXU)
    first, second = proc.stderr.split("\n=====\n")
    assert first.startswith("credit curve: no curve for recovery rates from 0.4 to 0 (41 attempts)")
    assert "CdsBootstrap" in first and "CheckZCSwapsInputs" not in first
    assert second == ("rate curve: the bootstrap failed\nCheckZCSwapsInputs: rate #1 (-1.000000) <= -1.\n"
                      "ZelcdsZCSwaps: Failed.\nBuildIRZeroCurve: Failed.")
