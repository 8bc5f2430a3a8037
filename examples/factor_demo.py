"""A first session: log in, build a sector-relative momentum factor, look at it,
fetch it as a DataFrame, screen the universe with it and list universes.

Run from a working directory that holds a folder named "k7t2" (the token
folder); ./dev demo does all of this for you.
"""
import os

import vemto
from vemto import market, securitymaster

user = os.environ.get("VEMTO_DEMO_USER", "demo")
password = os.environ.get("VEMTO_SERVICE_DEMO_PASSWORD", "vemto-demo")
print(vemto.login(user, password))

close = market.close(currency="USD")
sector = securitymaster.attribute("GICS sector")

# 20-day mean of the close over the close, ranked within each sector.
trend = close.n_periods_mean(20) / close
factor = trend.group_percentile(sector)

print("\nThe factor's query tree:")
factor.query()

frame = factor.get_data("ALL", "2023-10-02", "2023-12-29", shownid=["ticker"])
print("\nThe factor as a DataFrame ({} rows):".format(len(frame)))
print(frame.head(10).to_string(index=False))
print("date cells are", type(frame["date"].iloc[0]).__name__, "objects")

print("\nScreening ALL for the top fifth of each sector:")
(factor > 0.8).screen("ALL", "M", "Sector Leaders", startdate="2023-10-02", enddate="2023-12-29")

members = vemto.get_universe("Sector Leaders", shownid=["ticker"])
print("Sector Leaders holds", members["securityid"].nunique() if "securityid" in members else len(members),
      "securities")
print("\nUniverses:")
print(vemto.list_universe().to_string(index=False))
