package p

var héllo = 1

type Ünïcode struct{ Fïeld int }

func (u *Ünïcode) Mëthod() {}

var after = "é"; var next = 2
