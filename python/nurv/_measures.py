"""The engine's table of per-trade measures, as the Python face reads it: what
``CDS.risk``, ``value_book``, the command line and the plots list."""
from typing import NamedTuple, Tuple

from nurv import _engine

__all__ = ["MeasureInfo", "MEASURES"]


class MeasureInfo(NamedTuple):
    """One entry of the engine's measure table: what ``CDS.risk``,
    ``value_book``, the command line and the plots read."""
    name: str
    shape: str  # "scalar", "bucketed" (one value per quote or instrument) or "scenarios"
    needs: Tuple[str, ...]  # the curves it is priced on beyond the base curves
    unit: str
    doc: str
    columns: Tuple[str, ...]  # its columns in a book's values (none for bucketed ones)


#: Every per-trade measure, in the engine's order.
MEASURES: Tuple[MeasureInfo, ...] = tuple(
    MeasureInfo(row.name, row.shape, tuple(row.needs), row.unit, row.doc, tuple(row.columns))
    for row in _engine.measure_table())
_BY_NAME = {m.name: m for m in MEASURES}
#: The spread scenarios' factors, read off the table's column names.
SPREAD_FACTORS: Tuple[float, ...] = tuple(float(c.rsplit("_x", 1)[1]) for c in _BY_NAME["spread_shifts"].columns)
