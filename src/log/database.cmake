# log database, recording, totals
