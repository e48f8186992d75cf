package p

import "fmt"

type Reader interface {
	Read(p []byte) (n int, err error)
}

type RW interface {
	Reader
	fmt.Stringer
	Write(p []byte) (int, error)
	~int | ~string
	int
}

type Empty interface{}
