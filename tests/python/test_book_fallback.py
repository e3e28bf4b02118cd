"""The recovery fallback policy: a curve that can only be built at a lower
recovery than asked warns (and says so in a book's rows), fails, or passes
silently, as its curve, market or book is told; whichever builds it."""
import pickle
import warnings

import numpy as np
import pytest

import nurv
import book_market as bm

FALLS = "CASCADE"  # built at a lower recovery than its 0.4
HOLDS = "AURELIA"


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64)


def quotes(name):
    spreads, recovery = bm.NAMES[name]
    return dict(spreads=spreads, maturities=bm.QUOTE_DATES, effective_date=bm.EFFECTIVE, recovery=recovery)


@pytest.fixture(scope="module")
def rates():
    return nurv.RateCurve(bm.VALUE_DATE, bm.RATES, bm.RATE_DATES)


def curve(rates, name, policy):
    q = quotes(name)
    return nurv.CreditCurve(rates, q["spreads"], q["maturities"], effective_date=q["effective_date"],
                            recovery=q["recovery"], recovery_fallback=policy)


def silently(build):
    with warnings.catch_warnings():
        warnings.simplefilter("error", nurv.RecoveryFallbackWarning)
        return build()


def test_a_curve_warns_fails_or_stays_silent_as_told(rates):
    with pytest.warns(nurv.RecoveryFallbackWarning, match="no curve at recovery 0.4; built with 0.37"):
        warned = curve(rates, FALLS, "warn")
    allowed = silently(lambda: curve(rates, FALLS, "allow"))
    assert allowed.points == warned.points and allowed.recovery_used == warned.recovery_used < 0.4
    with pytest.raises(nurv.CurveBuildError) as info:
        curve(rates, FALLS, "error")
    assert str(info.value) == (f"credit curve: no curve at recovery 0.4; it would be built with "
                               f"{warned.recovery_used!r}, which recovery_fallback='error' refuses")
    # A curve that needs no fallback is the same under every policy.
    assert silently(lambda: curve(rates, HOLDS, "error")).points == curve(rates, HOLDS, "warn").points


def test_derived_and_unpickled_curves_keep_the_policy(rates):
    allowed = silently(lambda: curve(rates, FALLS, "allow"))
    assert silently(lambda: pickle.loads(pickle.dumps(allowed))).recovery_fallback == "allow"
    silently(lambda: allowed.with_spreads([s * 1.01 for s in allowed.spreads]))
    strict = curve(rates, HOLDS, "error")
    assert pickle.loads(pickle.dumps(strict)).recovery_fallback == "error"
    # At a recovery this high the curve only builds lower down.
    with pytest.raises(nurv.CurveBuildError, match="recovery_fallback='error'"):
        strict.with_spreads([s * 12.0 for s in strict.spreads])


@pytest.mark.parametrize("build", [
    lambda rates, policy: curve(rates, HOLDS, policy),
    lambda rates, policy: nurv.Market.from_dict(nurv.Market(bm.VALUE_DATE, rates, {}).to_dict(),
                                                recovery_fallback=policy),
    lambda rates, policy: nurv.Market(bm.VALUE_DATE, rates, {}, recovery_fallback=policy),
    lambda rates, policy: nurv.value_book(bm.trades(n=2, names=(HOLDS,)),
                                          nurv.Market(bm.VALUE_DATE, rates, {HOLDS: curve(rates, HOLDS, "warn")}),
                                          recovery_fallback=policy),
])
@pytest.mark.parametrize("policy", ["ignore", "WARN", 1])
def test_an_unknown_policy_is_refused_naming_it(rates, build, policy):
    with pytest.raises(nurv.InvalidArgumentError, match=f"recovery_fallback: {policy!r} is not one of"):
        build(rates, policy)


def test_a_market_builds_and_keeps_curves_by_its_policy(tmp_path, rates):
    path = bm.market_json(tmp_path / "market.json")
    strict = nurv.Market.from_json(path, recovery_fallback="error")
    with pytest.raises(nurv.CurveBuildError, match=f"credit curve '{FALLS}': no curve at recovery 0.4"):
        strict.credit(FALLS)
    assert strict.credit(HOLDS).recovery_fallback == "error"
    quiet = nurv.Market.from_json(path, recovery_fallback="allow")
    assert silently(lambda: quiet.credit(FALLS)).recovery_used < 0.4
    assert silently(lambda: pickle.loads(pickle.dumps(quiet)).credit(FALLS)).recovery_fallback == "allow"
    # Built curves handed in obey it too.
    fallen = silently(lambda: curve(rates, FALLS, "allow"))
    with pytest.raises(nurv.CurveBuildError, match=rf"credit_curves\['{FALLS}'\]: no curve at recovery 0.4"):
        nurv.Market(bm.VALUE_DATE, rates, {FALLS: fallen}, recovery_fallback="error")
    assert nurv.Market(bm.VALUE_DATE, rates, {FALLS: fallen}).credit(FALLS) is fallen


def book_on(market, policy, **kwargs):
    trades = bm.trades(n=9, names=(HOLDS, FALLS, "BOREALIS HY"))
    return trades, nurv.value_book(trades, market, measures=("dirty", "cs01", "bucketed_cs01"),
                                   recovery_fallback=policy, **kwargs)


@pytest.fixture(params=[False, True], ids=["curves built by the book", "curves built before"])
def book_market(request, tmp_path):
    """A market whose curves the book builds, or one that built them before (warm)."""
    market = bm.market(tmp_path, broken=False)
    if request.param:
        with pytest.warns(nurv.RecoveryFallbackWarning):
            for name in market.names:
                market.credit(name)
    return market, request.param


def test_a_book_says_which_rows_stand_on_a_fallen_back_curve(book_market):
    market, warm = book_market
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        trades, (values, buckets) = book_on(market, "warn")
    # Warned where the curve is built, once; the rows say it every time.
    assert [str(w.message) for w in seen if w.category is nurv.RecoveryFallbackWarning] == (
        [] if warm else [f"credit curve {FALLS!r}: no curve at recovery 0.4; built with "
                         f"{market.credit(FALLS).recovery_used!r}"])
    used = market.credit(FALLS).recovery_used
    on = (trades["name"] == FALLS).to_numpy()
    assert (values.loc[on, "warning"] ==
            f"credit curve of {FALLS}: no curve at recovery 0.4; built with {used!r}").all()
    assert (values.loc[~on, "warning"] == "").all()
    assert len({id(w) for w in values.loc[on, "warning"]}) == 1  # one text per name, not per row
    assert (values["error"] == "").all() and values["dirty"].notna().all()


def test_a_book_under_error_fails_only_the_fallen_back_names_trades(book_market, tmp_path):
    market, _ = book_market
    (tmp_path / "other").mkdir()
    _, (want, want_buckets) = book_on(bm.market(tmp_path / "other", broken=False), "allow")
    trades, (values, buckets) = silently(lambda: book_on(market, "error", threads=3))
    on = (trades["name"] == FALLS).to_numpy()
    assert values.loc[on, ["dirty", "cs01"]].isna().all().all()
    used = silently(lambda: curve(market.rates, FALLS, "allow")).recovery_used
    assert (values.loc[on, "error"] == f"credit curve of {FALLS}: no curve at recovery 0.4; it would be built "
                                       f"with {used!r}, which recovery_fallback='error' refuses").all()
    # The other names' trades are as without the policy; the failed name has no buckets.
    assert (values.loc[~on, "error"] == "").all() and (values["warning"] == "").all()
    assert np.array_equal(bits(values.loc[~on, ["dirty", "cs01"]]), bits(want.loc[~on, ["dirty", "cs01"]]))
    assert not set(buckets.index) & set(trades.index[on])
    assert np.array_equal(bits(buckets["value"]), bits(want_buckets.loc[~np.isin(want_buckets.index,
                                                                                   trades.index[on]), "value"]))


def test_a_book_follows_its_markets_policy_unless_told_otherwise(tmp_path):
    path = bm.market_json(tmp_path / "market.json", broken=False)
    quiet = nurv.Market.from_json(path, recovery_fallback="allow")
    _, (values, _) = silently(lambda: book_on(quiet, None))
    assert (values["warning"] == "").all() and (values["error"] == "").all()
    # A book under "error" leaves no curve of the fallen name with a market that refuses them.
    strict = nurv.Market.from_json(path, recovery_fallback="error")
    with pytest.warns(nurv.RecoveryFallbackWarning):
        trades, (values, _) = book_on(strict, "warn")
    assert (values.loc[trades["name"] == FALLS, "warning"] != "").all()
    with pytest.raises(nurv.CurveBuildError):
        strict.credit(FALLS)
