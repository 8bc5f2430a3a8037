"""Tests of the runtime layer through its test harness, pyrt_probe (one file per concern)."""
