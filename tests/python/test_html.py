"""Notebook tables (_repr_html_): each shows the object's own numbers, escapes
what it is given, and never builds a curve to show a market."""
import html
import re

import pytest

import nurv

VALUE_DATE = "2026-12-21"
RATES = nurv.RateCurve(VALUE_DATE, [0.02, 0.021, 0.022, 0.025, 0.027], ["1M", "6M", "1Y", "2Y", "5Y"], deposits=3)
CREDIT = nurv.CreditCurve(RATES, [0.005, 0.009], ["2027-12-20", "2031-12-20"], effective_date="2026-12-20")
CDS = nurv.CDS("2031-12-20", accrual_start="2026-12-20", coupon_bps=100, notional=1e7)


def cells(text):
    return [html.unescape(c) for c in re.findall(r"<t[dh][^>]*>(.*?)</t[dh]>", text)]


def shown(x, fmt=",.2f"):
    return format(x, fmt)


def test_a_valuation_shows_its_three_values():
    v = CDS.value(RATES, CREDIT)
    assert cells(v._repr_html_()) == ["", "value", "dirty", shown(v.dirty), "clean", shown(v.clean),
                                      "accrued", shown(v.accrued)]


def test_risk_shows_every_measure_its_buckets_and_its_grid():
    risk = CDS.risk(RATES, CREDIT, scenario_shifts=[-50, 50], roll_tenors=["0D", "-1Y"])
    out = cells(risk._repr_html_())
    for name in ("dirty", "clean", "accrued", "cs01", "dv01", "rec01", "jtd", "theta"):
        i = out.index(name)
        assert out[i + 1] == shown(getattr(risk, name)), name
    # Rate buckets by the tenors the curve was built from, credit ones by date.
    assert [t for t in RATES.tenors if t in out] == list(RATES.tenors)
    assert all(d.isoformat() in out for d in CREDIT.maturities)
    assert ["-50%", "+50%"] == [c for c in out if c.endswith("%")]
    assert shown(float(risk.scenarios.values[1, 1])) in out


def test_without_scenarios_risk_shows_no_empty_grid():
    assert "Scenarios" not in CDS.risk(RATES, CREDIT)._repr_html_()


def test_curves_show_one_row_per_quote():
    rows = RATES._repr_html_().count("<tr>") - 1
    assert rows == len(RATES.rates)
    out = cells(CREDIT._repr_html_())
    assert out[:4] == ["maturity", "quote (bp)", "hazard rate (bp)", "survival"]
    assert out[4:8] == ["2027-12-20", "50.00", shown(CREDIT.points[0].rate * 1e4),
                        shown(CREDIT.survival("2027-12-20"), ".6f")]
    # A column of small and large numbers in one format: the rates in percent.
    rates = cells(RATES._repr_html_())
    assert rates[4:8] == ["1M", "deposit", "2.0000", shown(RATES.points[0].rate * 100, ".4f")]


def test_a_market_shows_its_quotes_without_building_a_curve():
    # Spreads no recovery can bootstrap: a curve built to show them would raise.
    data = {"value_date": VALUE_DATE,
            "rate_curve": {"rates": list(RATES.rates), "maturities": list(RATES.tenors), "deposits": 3},
            "credit_curves": {"<Ärger & Co>": {"effective_date": "2026-12-20", "spreads": [0.9, 0.0001],
                                               "maturities": ["2027-06-20", "2031-12-20"]}}}
    market = nurv.Market.from_dict(data)
    text = market._repr_html_()
    assert "&lt;Ärger &amp; Co&gt;" in text and "<Ärger" not in text
    assert ["<Ärger & Co>", "0.40", "2", "9,000.00", "1.00"] == cells(text)[-6:-1]
    with pytest.raises(nurv.CurveBuildError):
        market.credit("<Ärger & Co>")
