"""python -m nurv: the nurv command (see nurv.cli); alone, the example report."""
import sys

# The report's helpers stay importable from here, where they used to live.
from nurv.cli import (  # noqa: F401
    MARKET_FILE, SINGLE_NAME_ARGS, load_market, main, money, report, single_name_arguments,
)

if __name__ == "__main__":
    sys.exit(main())
