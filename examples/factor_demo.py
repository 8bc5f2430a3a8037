"""A first session: log in, build a sector-relative trend factor, look at it,
fetch it as a DataFrame, screen the universe with it and list universes.

Run from a working directory that holds a folder named "k7t2" (the token
folder); ./dev demo does all of this for you.
"""
import os

import vemto
from vemto import market, securitymaster

START, END = "2023-10-02", "2023-12-29"


def heading(text):
    print("\n" + text)
    print("-" * len(text))


user = os.environ.get("VEMTO_DEMO_USER", "demo")
password = os.environ.get("VEMTO_SERVICE_DEMO_PASSWORD", "vemto-demo")
print(vemto.login(user, password))

close = market.close(currency="USD")
sector = securitymaster.attribute("GICS sector")

# 20-day mean of the close over the close, as a percentile within each sector
trend = close.n_periods_mean(20) / close
factor = trend.group_percentile(sector)

heading("The factor's query tree")
factor.query()

frame = factor.get_data("ALL", START, END, shownid=["ticker", "GICS sector"])
heading(f"The factor as a DataFrame: {len(frame)} rows, {frame['ticker'].nunique()} securities, "
        f"{frame['date'].min()} to {frame['date'].max()}")
print(frame.head(8).to_string(index=False))
cell = type(frame["date"].iloc[0])
print(f"(the date cells are {cell.__module__}.{cell.__name__} objects)")

heading("Screening ALL for the top fifth of each sector, month by month")
(factor > 0.8).screen("ALL", "M", "Sector Leaders", startdate=START, enddate=END)

members = vemto.get_universe("Sector Leaders", END, END, shownid=["ticker"])
print(f"Sector Leaders on {END}: {', '.join(sorted(members['ticker']))}")

heading("Universes")
print(vemto.list_universe().to_string(index=False))
